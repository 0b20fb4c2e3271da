#!/usr/bin/env node
// Tarvok web board: serves the page and plays games over WebSockets, one game per socket. Each
// game has its own engine process. Between its searches it answers what the rules say (the legal
// moves with their SAN, check, mate, stalemate, the ply limit, the FEN) through "go perft 1"; while
// it searches, its SAN PV option gives the thinking line in SAN. The server knows no chess rules of
// its own.
//
// Usage: node web/server.js [--port N] [--host ADDR] [--engine PATH] [--max-games N] [--idle-ms MS]
//                           [--engine-margin-ms MS]
'use strict'

const fs = require('fs')
const http = require('http')
const os = require('os')
const path = require('path')
const { WebSocketServer } = require('ws')
const { UciEngine } = require('./engine')

const args = process.argv.slice(2)
function arg(name, fallback) {
  const i = args.indexOf(name)
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback
}
const PORT = Number(arg('--port', process.env.PORT || 8080))
const HOST = arg('--host', '127.0.0.1')
const ENGINE = path.resolve(arg('--engine', path.join(__dirname, '..', 'build', 'release', 'tarvok')))
const MAX_GAMES = Number(arg('--max-games', 4))
const IDLE_MS = Number(arg('--idle-ms', 30 * 60 * 1000))
const MARGIN_MS = Number(arg('--engine-margin-ms', 5000)) // beyond its time to think, an engine that is silent is stuck
// Threads of each game's engine: several games may run at once, so the one who runs the server
// shares out the cores.
const THREADS = Number(arg('--threads', 1))
const MAX_MESSAGE = 16384 // bytes; the longest real message is a game of a few hundred moves to resume
const MAX_SOCKETS = 32
const PUBLIC = path.join(__dirname, 'public')

if (!Number.isInteger(PORT) || PORT < 0 || PORT > 65535) fatal(`bad port: ${arg('--port', process.env.PORT)}`)
if (!Number.isInteger(MAX_GAMES) || MAX_GAMES < 1) fatal('--max-games takes a number from 1 up')
if (!Number.isInteger(MARGIN_MS) || MARGIN_MS < 100) fatal('--engine-margin-ms takes a number from 100 up')
if (!Number.isInteger(THREADS) || THREADS < 1 || THREADS > 256) fatal('--threads takes a number from 1 to 256')
if (!fs.existsSync(ENGINE)) fatal(`no engine at ${ENGINE} (make release builds it)`)

function fatal(message) {
  console.error(`tarvok-web: ${message}`)
  process.exit(1)
}

// ---- static files: only what public/ held at start-up, by exact name ----

const TYPES = { '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8', '.svg': 'image/svg+xml', '.png': 'image/png' }
const files = new Map()
for (const name of fs.readdirSync(PUBLIC)) {
  const type = TYPES[path.extname(name)]
  if (type) files.set('/' + name, { file: path.join(PUBLIC, name), type })
}
files.set('/', files.get('/index.html'))
files.set('/favicon.ico', files.get('/favicon.svg'))

// The names this server answers to; a request for any other Host is refused, and a WebSocket
// must come from a page of one of them (DNS rebinding, other sites' pages).
let allowedHosts = new Set()
function setAllowedHosts(port) {
  const bracket = a => (a.includes(':') ? `[${a}]` : a)
  const names = new Set(['127.0.0.1', 'localhost', '[::1]', bracket(HOST)])
  // Listening on every address: each of this machine's addresses and its name.
  if (HOST === '0.0.0.0' || HOST === '::') {
    names.add(os.hostname())
    for (const list of Object.values(os.networkInterfaces())) for (const a of list) names.add(bracket(a.address))
  }
  allowedHosts = new Set([...names].map(n => `${n}:${port}`))
}

function serveFile(req, res) {
  if (!allowedHosts.has(req.headers.host || '')) return plain(res, 403, 'unknown host')
  if (req.method !== 'GET' && req.method !== 'HEAD') return plain(res, 405, 'method not allowed')
  const pathname = (req.url || '/').split('?')[0]
  const entry = files.get(pathname)
  if (!entry) return plain(res, 404, 'not found')
  fs.readFile(entry.file, (err, data) => {
    if (err) return plain(res, 500, 'cannot read the file')
    res.writeHead(200, {
      'Content-Type': entry.type,
      'Content-Length': data.length,
      'Cache-Control': 'no-store',
      'X-Content-Type-Options': 'nosniff',
      'Content-Security-Policy':
        `default-src 'self'; connect-src 'self' ws://${req.headers.host}; img-src 'self' data: blob:; ` +
        "frame-ancestors 'none'",
    })
    res.end(req.method === 'HEAD' ? undefined : data)
  })
}

function plain(res, status, text) {
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' })
  res.end(text + '\n')
}

// ---- games ----

const games = new Set()
let engineOptions = [] // what the engine's uci lists, UCI_Variant aside: offered on the page
let engineName = 'Tarvok'

const UCI_MOVE = /^[a-h][1-8][a-h][1-8][qrbnm]?$/
const SAN_OR_UCI = /^[A-Za-z0-9=+#!?-]{1,12}$/
// The engine judges a FEN and says why it refuses one; the server only keeps it to one line of
// at most six words of printable text that cannot pass for the rest of a position command.
const FEN_TEXT = /^(?!.*\bmoves\b)[!-~]{1,80}( [!-~]{1,20}){0,5}$/

class Game {
  constructor(socket, settings) {
    this.socket = socket
    this.variant = settings.variant
    this.human = settings.color // 'w' or 'b'
    this.movetime = settings.movetime
    this.clock = settings.clock
    this.options = settings.options
    this.startFen = settings.fen || null
    this.moves = [] // { uci, san, fen }: fen is the position after the move
    this.state = null // { fen, status, draw, legal: Map(uci -> san) }
    this.result = null // { result, reason, termination }
    this.search = 0 // the number of the search that counts; a taken-back one is ignored
    this.version = 0 // the number of the move list; an answer for an older one is dropped
    this.thinking = false
    this.analysing = false
    this.analysisPly = 0
    this.lastScore = null // the engine's latest score, from its own side, in centipawns
    this.ended = null // why the engine is gone: the game takes no moves
    this.engine = new UciEngine(ENGINE, MARGIN_MS)
    this.touch()
    this.engine.on('crash', reason => this.crashed(reason))
  }

  touch() {
    this.lastActive = Date.now()
  }

  // settings.moves: a game to resume or load, each move in coordinates or SAN; settings.resume:
  // its clocks and result as the page kept them.
  async start(settings = {}) {
    await this.engine.start()
    const set = Object.entries(this.options).map(([n, v]) => `setoption name ${n} value ${v}`)
    const threads = THREADS > 1 ? [`setoption name Threads value ${THREADS}`] : []
    await this.engine.sync([`setoption name UCI_Variant value ${this.variant}`, ...set, ...threads,
      'setoption name SAN PV value true', 'ucinewgame'])
    if (this.startFen) {
      const lines = await this.engine.sync([`position fen ${this.startFen}`])
      const refusal = lines.find(l => l.startsWith('info string error: '))
      if (refusal) return refusal.replace(/^info string error: (bad FEN: )?/, '')
    }
    await this.refresh()
    this.initialFen = this.state.fen
    // The FEN's side to move starts; the move list counts from it.
    this.firstSide = this.state.fen.split(' ')[1]
    // The set-up as the engine read it (rights it dropped are gone, the commoner is M), with the
    // given counters, for the page's move numbers and the PGN.
    if (this.startFen) {
      const given = this.startFen.split(' ')
      const counters = given.length === 6 ? given.slice(4) : ['0', '1']
      this.setupFen = [...this.state.fen.split(' ').slice(0, 4), ...counters].join(' ')
    }
    // The moves of a kept or loaded game, each checked against the engine's legal list.
    for (const [i, text] of (settings.moves || []).entries()) {
      if (this.result) return `move ${i + 1} (${text}) comes after the end of the game`
      const bare = text.replace(/[+#!?]+$/, '').replace(/^0-0(-0)?$/, c => c.replace(/0/g, 'O'))
      const uci = this.state.legal.has(text) ? text : [...this.state.legal].find(([, san]) => san.replace(/[+#]$/, '') === bare)?.[0]
      if (!uci) return `move ${i + 1} (${text}) is not legal there`
      this.moves.push({ uci, san: this.state.legal.get(uci) })
      await this.refresh()
    }
    if (this.clock) {
      const kept = settings.resume && settings.resume.clock
      this.clock = { w: kept ? kept.w : this.clock.base, b: kept ? kept.b : this.clock.base, inc: this.clock.inc, since: Date.now() }
    }
    if (!this.result && settings.resume && settings.resume.result) this.result = settings.resume.result
    return null
  }

  positionCommand(moves) {
    const start = this.startFen ? `position fen ${this.startFen}` : 'position startpos'
    return moves.length > 0 ? `${start} moves ${moves.join(' ')}` : start
  }

  // What the engine says of the position after moves: its FEN, state and legal moves. Asked only
  // between searches: requests run one after another, and a search's ends with its bestmove.
  async ask(moves) {
    const lines = await this.engine.request([this.positionCommand(moves), 'go perft 1'], l =>
      l.startsWith('Nodes searched') || l.startsWith('info string error'),
    )
    const error = lines.find(l => l.startsWith('info string error'))
    if (error) throw new Error(`the engine refused the game: ${error.slice(12)}`)
    const state = { fen: '', status: '', draw: null, legal: new Map() }
    for (const l of lines) {
      let m
      if ((m = /^info string fen (.*)$/.exec(l))) state.fen = m[1]
      else if ((m = /^info string status (\w+)(?: (\w+))?$/.exec(l))) [state.status, state.draw] = [m[1], m[2] || null]
      else if ((m = /^info string legal (\S+) (\S+)$/.exec(l))) state.legal.set(m[1], m[2])
    }
    return state
  }

  // The state after the current moves, and the end of the game when the rules end it. False when
  // the moves changed while the engine answered: the answer is for a game that no longer is.
  async refresh() {
    const version = this.version
    const state = await this.ask(this.moves.map(m => m.uci))
    if (version !== this.version) return false
    this.state = state
    if (this.moves.length) this.moves[this.moves.length - 1].fen = state.fen
    const s = state.status
    const loser = state.fen.split(' ')[1] === 'w' ? 'White' : 'Black'
    const draws = {
      repetition: 'draw by threefold repetition',
      fifty: 'draw by the fifty-move rule',
      material: 'draw: neither side has the material to mate',
    }
    if (s === 'checkmate') {
      this.end(loser === 'White' ? '0-1' : '1-0', `${loser === 'White' ? 'Black' : 'White'} mates`)
    } else if (s === 'stalemate') {
      this.end('1/2-1/2', `${loser} is stalemated`)
    } else if (s === 'plylimit') {
      this.end('1/2-1/2', 'the game has reached the engine’s limit of 1000 plies')
    } else if (s === 'draw') {
      this.end('1/2-1/2', draws[state.draw] || `draw (${state.draw})`)
    }
    return true
  }

  // Changes the move list: every answer asked for the old one is dropped.
  setMoves(length) {
    this.moves.length = length
    this.version++
  }

  sideToMove(count = this.moves.length) {
    return count % 2 === 0 ? this.firstSide : this.firstSide === 'w' ? 'b' : 'w'
  }

  // termination: the PGN tag's word for how it ended.
  end(result, reason, termination = 'normal') {
    this.result = { result, reason, termination }
    if (this.flagTimer) clearTimeout(this.flagTimer)
  }

  // The clock of the side that has just moved (or whose flag fell).
  chargeClock(side) {
    if (!this.clock) return true
    const now = Date.now()
    this.clock[side] -= now - this.clock.since
    this.clock.since = now
    if (this.clock[side] <= 0) {
      this.clock[side] = 0
      const name = side === 'w' ? 'White' : 'Black'
      this.end(side === 'w' ? '0-1' : '1-0', `${name} lost on time`, 'time forfeit')
      return false
    }
    this.clock[side] += this.clock.inc
    return true
  }

  armFlag() {
    if (this.flagTimer) clearTimeout(this.flagTimer)
    if (!this.clock || this.result || this.analysing || this.sideToMove() !== this.human) return
    this.flagTimer = setTimeout(() => {
      if (this.result || this.analysing || this.sideToMove() !== this.human) return
      this.chargeClock(this.human)
      this.send()
    }, this.clock[this.human] + 50)
  }

  // The person may move: on their turn, or for either side while analysing.
  mayMove() {
    return !this.ended && !this.thinking && (this.analysing || (!this.result && this.sideToMove() === this.human))
  }

  send(extra = {}) {
    const s = this.state
    const last = this.moves[this.moves.length - 1]
    sendTo(this.socket, {
      type: 'state',
      variant: this.variant,
      human: this.human,
      startFen: this.startFen ? this.setupFen : null,
      initialFen: this.initialFen,
      fen: s.fen,
      status: s.status,
      toMove: this.sideToMove(),
      legal: this.mayMove() ? [...s.legal.keys()] : [],
      moves: this.moves,
      lastMove: last ? last.uci : null,
      result: this.result,
      ended: this.ended,
      thinking: this.thinking,
      analysing: this.analysing,
      clock: this.clock ? { w: this.clock.w, b: this.clock.b, inc: this.clock.inc,
        running: this.result || this.analysing || this.ended ? null : this.sideToMove() } : null,
      ...extra,
    })
  }

  // An abandoned game (its engine gone) takes nothing more; a new game is the way on.
  checkAlive() {
    if (this.ended) throw Object.assign(new Error(`${this.ended}; start a new game`), { kind: 'ended' })
  }

  // A move of the person's. ply: the position the page shows, when it is not the last: the game
  // branches there and the later moves go.
  async humanMove(uci, ply = this.moves.length) {
    this.checkAlive()
    if (!Number.isInteger(ply) || ply < 0 || ply > this.moves.length) throw new Error('no such position in the game')
    if (ply < this.moves.length) {
      if (this.thinking) throw new Error('it is not your move')
      if (!this.analysing && this.sideToMove(ply) !== this.human) throw new Error('it is not your move there')
      await this.stopThinking()
      // A new line: what ended the old one (a mate, a resignation) is gone with it.
      this.setMoves(ply)
      this.result = null
      if (!(await this.refresh())) return
    }
    if (this.result && !this.analysing) throw new Error('the game is over')
    if (!this.mayMove()) throw new Error('it is not your move')
    if (!this.state.legal.has(uci)) throw new Error(`${uci} is not a legal move here`)
    if (this.analysing) {
      await this.stopThinking()
      this.setMoves(this.moves.length)
      this.moves.push({ uci, san: this.state.legal.get(uci) })
      this.result = null
      if (!(await this.refresh())) return
      this.send()
      return this.analyse(this.moves.length)
    }
    if (this.flagTimer) clearTimeout(this.flagTimer)
    if (!this.chargeClock(this.human)) return this.send()
    this.setMoves(this.moves.length)
    this.moves.push({ uci, san: this.state.legal.get(uci) })
    if (!(await this.refresh())) return
    if (this.result) this.send()
    else this.replyInBackground()
  }

  // The engine's reply runs while other messages (take back, a new game) are read.
  replyInBackground() {
    this.engineMove().catch(err => {
      if (games.has(this)) sendTo(this.socket, { type: 'error', message: err.message })
    })
  }

  // The go command for a move under the game's time, and the longest it may think.
  goCommand() {
    if (!this.clock) return { go: `go movetime ${this.movetime}`, think: this.movetime }
    const c = this.clock
    const own = this.sideToMove() === 'w' ? c.w : c.b
    return { go: `go wtime ${Math.max(c.w, 1)} btime ${Math.max(c.b, 1)} winc ${c.inc} binc ${c.inc}`, think: own + c.inc }
  }

  async engineMove() {
    const search = ++this.search
    this.thinking = true
    this.pendingThought = null
    this.send()
    const moves = this.moves.map(m => m.uci)
    const { go, think } = this.goCommand()
    if (this.clock) this.clock.since = Date.now()
    const lines = await this.engine.request([this.positionCommand(moves), go], l => l.startsWith('bestmove'), l => {
      if (search === this.search) this.thought(l, moves)
    }, think)
    if (search !== this.search) return // taken back or ended meanwhile
    this.thinking = false
    const best = lines[lines.length - 1].split(' ')[1]
    const side = this.sideToMove()
    if (!this.chargeClock(side)) return this.send()
    if (!this.state.legal.has(best)) {
      this.end('*', `the engine answered ${best}, which is no legal move; the game is stopped`, 'abandoned')
      return this.send()
    }
    this.setMoves(this.moves.length)
    this.moves.push({ uci: best, san: this.state.legal.get(best) })
    if (!(await this.refresh())) return
    this.send({ engineMoved: best })
    this.armFlag()
  }

  // A search's info line: depth, score, multipv and the first move; when it has a pv, the info
  // string with the same moves in SAN comes right behind it.
  parseInfo(line) {
    const depth = /\bdepth (\d+)/.exec(line)
    const score = /\bscore (cp|mate) (-?\d+)/.exec(line)
    if (!line.startsWith('info depth') || !depth || !score) return null
    const multipv = /\bmultipv (\d+)/.exec(line)
    const pv = /\bpv (\S+)/.exec(line)
    return { depth: Number(depth[1]), score: { kind: score[1], value: Number(score[2]) },
      multipv: multipv ? Number(multipv[1]) : 1, move: pv ? pv[1] : null }
  }

  // Scores are the engine's, from the mover's view; the page shows White's view.
  whiteScore(score, moves) {
    const sign = this.sideToMove(moves.length) === 'w' ? 1 : -1
    return { kind: score.kind, value: sign * score.value }
  }

  thought(line, moves) {
    const san = /^info string san (.*)$/.exec(line)
    if (san && this.pendingThought) {
      this.showThought(this.pendingThought, moves, san[1].split(' ').slice(0, 12).join(' '))
      this.pendingThought = null
      return
    }
    const t = this.parseInfo(line)
    if (!t) return
    if (t.score.kind === 'cp') this.lastScore = t.score.value
    this.pendingThought = null
    if (t.move) this.pendingThought = t
    else this.showThought(t, moves, '')
  }

  showThought(t, moves, pv) {
    sendTo(this.socket, { type: 'thinking', depth: t.depth, score: this.whiteScore(t.score, moves), pv })
  }

  // Back to the latest position before a move of the person's: the engine's reply and the
  // person's move, or the person's move alone while the engine thinks on it.
  async takeBack() {
    this.checkAlive()
    await this.stopThinking()
    // The target is found after the wait: the engine may have moved meanwhile.
    let target = this.moves.length - 1
    while (target >= 0 && !this.analysing && this.sideToMove(target) !== this.human) target--
    if (target < 0) throw new Error('there is no move of yours to take back')
    this.setMoves(target)
    this.result = null
    if (this.clock) this.clock.since = Date.now()
    if (!(await this.refresh())) return
    this.send({ takenBack: true })
    if (this.analysing) return this.analyse(this.moves.length)
    this.armFlag()
  }

  // Ends a running search (a move or an analysis) and waits for its bestmove, which is dropped.
  async stopThinking() {
    this.search++
    if (this.thinking || this.searching) {
      this.thinking = false
      this.searching = false
      this.engine.interrupt('stop')
      await this.engine.sync()
    }
  }

  // The person's own ends of the game.
  async finish(kind) {
    this.checkAlive()
    if (kind === 'abort') {
      if (this.result) throw new Error('the game is over')
      await this.stopThinking()
      this.end('*', 'the game was aborted', 'abandoned')
      return this.send()
    }
    if (this.result) throw new Error('the game is over')
    if (this.analysing) throw new Error('leave the analysis first')
    const me = this.human === 'w' ? 'White' : 'Black'
    if (kind === 'resign') {
      await this.stopThinking()
      this.end(this.human === 'w' ? '0-1' : '1-0', `${me} resigns`)
      return this.send()
    }
    // A draw offer: the engine looks at the position briefly and takes the draw when it sees
    // nothing for itself (a weakened level sees less and takes it sooner).
    if (this.thinking || this.sideToMove() !== this.human) throw new Error('offer a draw on your move')
    const score = await this.quickScore()
    if (score === null) return
    const level = this.options.UCI_LimitStrength === 'true' ? Number(this.options.UCI_Elo || 2000) : 0
    const margin = level ? 30 + Math.round((2000 - level) / 10) : 30
    // The score is from the person's side (they are to move): the engine's is its opposite.
    if (-score <= margin) {
      this.end('1/2-1/2', 'draw by agreement')
      return this.send()
    }
    sendTo(this.socket, { type: 'declined', message: `${engineName} declines the draw` })
  }

  // A short search of the current position: its score for the side to move, or null when the
  // game changed meanwhile.
  async quickScore() {
    const version = this.version
    const moves = this.moves.map(m => m.uci)
    let score = 0
    const lines = await this.engine.request([this.positionCommand(moves), 'go movetime 300'], l => l.startsWith('bestmove'), null, 300)
    for (const l of lines) {
      const t = this.parseInfo(l)
      if (t) score = t.score.kind === 'mate' ? Math.sign(t.score.value) * 100000 : t.score.value
    }
    return version === this.version ? score : null
  }

  // A hint: the engine's best move for the person, found in the game's time for a move.
  async hint() {
    this.checkAlive()
    if (!this.mayMove() || this.analysing) throw new Error('a hint is for your move')
    const version = this.version
    const think = this.movetime || 1000
    const lines = await this.engine.request([this.positionCommand(this.moves.map(m => m.uci)), `go movetime ${think}`],
      l => l.startsWith('bestmove'), null, think)
    const best = lines[lines.length - 1].split(' ')[1]
    if (version !== this.version || !this.state.legal.has(best)) return
    sendTo(this.socket, { type: 'hint', move: best, san: this.state.legal.get(best) })
  }

  // The legal moves of an earlier position of the game, for the page to play from there.
  async view(ply) {
    this.checkAlive()
    if (!Number.isInteger(ply) || ply < 0 || ply > this.moves.length) throw new Error('no such position in the game')
    if (this.thinking) return
    await this.stopThinking() // an analysis moves on to the position shown
    const version = this.version
    const state = ply === this.moves.length ? this.state : await this.ask(this.moves.slice(0, ply).map(m => m.uci))
    if (version !== this.version) return
    const may = this.analysing || (!this.result && this.sideToMove(ply) === this.human)
    sendTo(this.socket, { type: 'view', ply, legal: may ? [...state.legal.keys()] : [] })
    if (this.analysing) return this.analyse(ply)
  }

  // Analysis: the engine at full strength with three lines searches the position after ply moves
  // until it is told otherwise. The clock stops; the person may move either side.
  async setAnalysis(on, ply = this.moves.length) {
    this.checkAlive()
    if (on === this.analysing) return on ? this.analyse(ply) : undefined
    await this.stopThinking()
    if (on) {
      if (this.clock && !this.result) this.chargeClock(this.sideToMove())
      if (this.flagTimer) clearTimeout(this.flagTimer)
      this.analysing = true
      await this.engine.sync(['setoption name Search value modern', 'setoption name UCI_LimitStrength value false',
        'setoption name MultiPV value 3'])
      this.send()
      return this.analyse(ply)
    }
    this.analysing = false
    const set = Object.entries(this.options).map(([n, v]) => `setoption name ${n} value ${v}`)
    await this.engine.sync(['setoption name MultiPV value 1', `setoption name Search value ${this.options.Search || 'modern'}`,
      `setoption name UCI_LimitStrength value ${this.options.UCI_LimitStrength || 'false'}`, ...set])
    if (this.clock) this.clock.since = Date.now()
    this.send()
    this.armFlag()
    // Back in the game with the engine to move, it moves.
    if (!this.result && this.sideToMove() !== this.human) this.replyInBackground()
  }

  async analyse(ply) {
    await this.stopThinking()
    if (!this.analysing) return
    const search = ++this.search
    this.searching = true
    this.analysisPly = ply
    const moves = this.moves.slice(0, ply).map(m => m.uci)
    const lines = new Map()
    let pending = null
    sendTo(this.socket, { type: 'analysis', ply, lines: [] })
    // The search runs in the background until the next stop; its lines go to the page.
    this.engine.request([this.positionCommand(moves), 'go infinite'], l => l.startsWith('bestmove'), l => {
      if (search !== this.search) return
      const san = /^info string san (.*)$/.exec(l)
      if (san && pending) {
        lines.set(pending.multipv, { ...pending, score: this.whiteScore(pending.score, moves), pv: san[1].split(' ').slice(0, 10).join(' ') })
        pending = null
        const sorted = [...lines.values()].sort((a, b) => a.multipv - b.multipv).slice(0, 3)
        sendTo(this.socket, { type: 'analysis', ply, lines: sorted })
        return
      }
      const t = this.parseInfo(l)
      pending = t && t.move ? t : null
    }, null).catch(() => {})
  }

  crashed(reason) {
    if (!games.has(this)) return
    this.search++
    this.thinking = false
    this.searching = false
    this.ended = reason
    if (!this.result) this.result = { result: '*', reason: `${reason}; the game has ended`, termination: 'abandoned' }
    if (this.state) this.send()
    else sendTo(this.socket, { type: 'error', message: this.result.reason })
    this.close()
  }

  close() {
    games.delete(this)
    if (this.flagTimer) clearTimeout(this.flagTimer)
    this.search++
    this.version++
    this.engine.end()
  }
}

function sendTo(socket, message) {
  if (socket.readyState === socket.OPEN) socket.send(JSON.stringify(message))
}

// ---- messages from the page, each checked before anything acts on it ----

function checkSettings(m) {
  if (!['normal', 'knightmate'].includes(m.variant)) throw new Error('variant must be normal or knightmate')
  if (!['w', 'b'].includes(m.color)) throw new Error('colour must be w or b')
  const settings = { variant: m.variant, color: m.color, options: {} }
  if (m.clock !== undefined) {
    const c = m.clock
    if (!c || !Number.isInteger(c.base) || !Number.isInteger(c.inc) || c.base < 1000 || c.base > 10800000 ||
        c.inc < 0 || c.inc > 60000) {
      throw new Error('the clock takes 1 s to 3 h and an increment up to 60 s')
    }
    settings.clock = { base: c.base, inc: c.inc }
  } else {
    if (!Number.isInteger(m.movetime) || m.movetime < 50 || m.movetime > 60000) {
      throw new Error('the time per move must be 50 ms to 60 s')
    }
    settings.movetime = m.movetime
  }
  if (m.fen !== undefined && m.fen !== null && m.fen !== '') {
    const fen = typeof m.fen === 'string' ? m.fen.trim().replace(/[ \t]+/g, ' ') : ''
    if (!FEN_TEXT.test(fen)) throw new Error('that is not FEN text (placement, side to move, castling, en passant)')
    settings.fen = fen
  }
  if (m.moves !== undefined) {
    if (!Array.isArray(m.moves) || m.moves.length > 1000 || !m.moves.every(x => typeof x === 'string' && SAN_OR_UCI.test(x))) {
      throw new Error('moves are a list of at most 1000 moves in coordinates or SAN')
    }
    settings.moves = m.moves
  }
  if (m.resume !== undefined) {
    const r = m.resume
    const time = t => Number.isInteger(t) && t >= 0 && t <= 10800000
    if (!r || typeof r !== 'object' || (r.clock !== undefined && (!r.clock || !time(r.clock.w) || !time(r.clock.b))) ||
        (r.result !== undefined && r.result !== null && !(r.result && ['1-0', '0-1', '1/2-1/2', '*'].includes(r.result.result) &&
          typeof r.result.reason === 'string' && r.result.reason.length <= 200 &&
          ['normal', 'time forfeit', 'abandoned'].includes(r.result.termination)))) {
      throw new Error('bad game to resume')
    }
    settings.resume = { clock: r.clock && { w: r.clock.w, b: r.clock.b },
      result: r.result ? { result: r.result.result, reason: r.result.reason, termination: r.result.termination } : null }
  }
  if (m.analyse !== undefined) settings.analyse = m.analyse === true
  if (m.options !== undefined) {
    if (typeof m.options !== 'object' || m.options === null || Array.isArray(m.options)) throw new Error('bad options')
    for (const [name, value] of Object.entries(m.options)) {
      const o = engineOptions.find(x => x.name === name)
      const v = String(value)
      const ok = o && ((o.type === 'check' && (v === 'true' || v === 'false')) ||
        (o.type === 'combo' && o.vars.includes(v)) ||
        (o.type === 'spin' && /^-?\d+$/.test(v) && Number(v) >= o.min && Number(v) <= o.max))
      if (!ok) throw new Error(`bad value for option ${name}`)
      settings.options[name] = v
    }
  }
  return settings
}

async function handle(socket, text) {
  let m
  try {
    m = JSON.parse(text)
  } catch {
    throw new Error('a message must be JSON')
  }
  if (!m || typeof m !== 'object' || typeof m.type !== 'string') throw new Error('a message needs a type')
  const game = socket.game
  if (game) game.touch()
  switch (m.type) {
    case 'new': {
      let settings
      try {
        settings = checkSettings(m)
      } catch (err) {
        err.kind = 'new'
        throw err
      }
      if (!game && games.size >= MAX_GAMES) {
        return sendTo(socket, { type: 'error', kind: 'busy',
          message: `The server is playing ${games.size} games, its most at once. Try again when one has ended.` })
      }
      if (socket.starting) throw new Error('a game is being started')
      socket.starting = true
      const fresh = new Game(socket, settings)
      games.add(fresh)
      try {
        const refusal = await fresh.start(settings)
        if (refusal) {
          fresh.close()
          return sendTo(socket, { type: 'error', kind: 'fen', message: `The engine refuses this game: ${refusal}` })
        }
      } catch (err) {
        fresh.close()
        throw err
      } finally {
        socket.starting = false
      }
      if (socket.readyState !== socket.OPEN) return fresh.close()
      if (socket.game) socket.game.close()
      socket.game = fresh
      fresh.send({ newGame: true })
      if (settings.analyse) return fresh.setAnalysis(true)
      fresh.armFlag()
      if (fresh.sideToMove() !== fresh.human && !fresh.result) fresh.replyInBackground()
      return
    }
    case 'move':
      if (typeof m.move !== 'string' || !UCI_MOVE.test(m.move)) throw new Error('a move is written like e2e4 or e7e8q')
      if (!game) throw new Error('no game is running')
      return game.humanMove(m.move, m.ply === undefined ? game.moves.length : m.ply)
    case 'takeback':
      if (!game) throw new Error('no game is running')
      return game.takeBack()
    case 'resign':
    case 'draw':
    case 'abort':
      if (!game) throw new Error('no game is running')
      return game.finish(m.type)
    case 'hint':
      if (!game) throw new Error('no game is running')
      return game.hint()
    case 'view':
      if (!game) throw new Error('no game is running')
      return game.view(m.ply)
    case 'analyse':
      if (!game) throw new Error('no game is running')
      if (typeof m.on !== 'boolean') throw new Error('analyse takes on: true or false')
      return game.setAnalysis(m.on, m.ply === undefined ? game.moves.length : m.ply)
    default:
      throw new Error(`unknown message type ${JSON.stringify(m.type.slice(0, 20))}`)
  }
}

// ---- the server ----

const server = http.createServer(serveFile)
const wss = new WebSocketServer({
  noServer: true,
  maxPayload: MAX_MESSAGE,
})

server.on('upgrade', (req, socket, head) => {
  const origin = req.headers.origin || ''
  const host = req.headers.host || ''
  const okOrigin = [...allowedHosts].some(h => origin === `http://${h}`)
  if (!allowedHosts.has(host) || !okOrigin || req.url !== '/ws' || wss.clients.size >= MAX_SOCKETS) {
    socket.write('HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n')
    socket.destroy()
    return
  }
  wss.handleUpgrade(req, socket, head, ws => wss.emit('connection', ws, req))
})

wss.on('connection', socket => {
  socket.game = null
  socket.busy = 0
  socket.chain = Promise.resolve()
  sendTo(socket, { type: 'hello', engine: engineName, options: engineOptions, maxGames: MAX_GAMES })
  socket.on('message', (data, isBinary) => {
    if (isBinary) return sendTo(socket, { type: 'error', message: 'messages are JSON text' })
    // One message at a time per socket, in order; a search runs on in the background.
    const text = data.toString('utf8')
    // A new game does not wait behind a game whose engine is slow to answer: that game ends now,
    // and what it waited for fails.
    const isNew = /"type"\s*:\s*"new"/.test(text)
    if (socket.busy > 0 && socket.game && isNew) {
      socket.game.close()
      socket.game = null
    }
    socket.busy++
    const game = isNew ? null : socket.game
    socket.chain = socket.chain
      .then(() => handle(socket, text))
      .catch(err => {
        // The answers of a game that has been replaced are not wanted, nor the failed waits of
        // one whose engine has gone: its state has said so.
        if (game && game.ended && err.kind !== 'ended') return
        if (!game || game === socket.game) sendTo(socket, { type: 'error', kind: err.kind || 'other', message: err.message })
      })
      .finally(() => socket.busy--)
  })
  socket.on('close', () => {
    if (socket.game) socket.game.close()
    socket.game = null
  })
  socket.on('error', () => {})
})

// Games left alone for IDLE_MS end, and their engines with them.
const idleTimer = setInterval(() => {
  const now = Date.now()
  for (const g of [...games]) {
    if (now - g.lastActive < IDLE_MS || g.thinking) continue
    g.close()
    sendTo(g.socket, { type: 'error', kind: 'idle', message: 'The game was idle for too long and has ended.' })
    if (g.socket.game === g) g.socket.game = null
  }
}, Math.min(IDLE_MS / 2, 60000))
idleTimer.unref()

function shutdown() {
  for (const g of [...games]) {
    g.engine.kill()
    games.delete(g)
  }
  for (const c of wss.clients) c.terminate()
  server.close()
}
process.on('SIGINT', () => {
  shutdown()
  process.exit(0)
})
process.on('SIGTERM', () => {
  shutdown()
  process.exit(0)
})
process.on('exit', shutdown)

async function main() {
  // The options of the engine, read once, are what every new game may set.
  const probe = new UciEngine(ENGINE)
  try {
    const options = await probe.start()
    engineName = probe.name || engineName
    // Not those that ask for what this board does not do (pondering, several lines, analysis),
    // nor the table size: up to MAX_GAMES engines may run at once; SAN PV is the server's own.
    const unused = ['UCI_Variant', 'SAN PV', 'Ponder', 'MultiPV', 'UCI_AnalyseMode', 'UCI_Chess960', 'UCI_ShowCurrLine',
      'UCI_ShowRefutations', 'UCI_Opponent', 'Hash', 'Threads', 'Move Overhead']
    engineOptions = options.filter(o => !unused.includes(o.name) && ['check', 'spin', 'combo'].includes(o.type))
  } catch (err) {
    fatal(`the engine ${ENGINE} did not answer uci: ${err.message}`)
  }
  probe.end()
  server.listen(PORT, HOST, () => {
    const port = server.address().port
    setAllowedHosts(port)
    const shown = HOST.includes(':') ? `[${HOST}]` : HOST
    if (!['127.0.0.1', 'localhost', '::1'].includes(HOST)) {
      console.log(`warning: listening on ${HOST}, not only this computer: anyone who can reach it may start games`)
    }
    console.log(`Tarvok web board: http://${shown}:${port}/`)
  })
  server.on('error', err => fatal(err.message))
}

main()
