#!/usr/bin/env node
// Tarvok web board: serves the page and plays games over WebSockets, one game per socket. Each
// game has its own engine process. Between its searches it answers what the rules say (the legal
// moves with their SAN, check, mate, stalemate, the ply limit, the FEN) through "go perft 1"; while
// it searches, its SAN PV option gives the thinking line in SAN. The server knows no chess rules of
// its own.
//
// Usage: node web/server.js [--port N] [--host ADDR] [--engine PATH] [--max-games N] [--idle-ms MS]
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
const MAX_MESSAGE = 4096 // bytes; the longest real message is a FEN set-up
const MAX_SOCKETS = 32
const PUBLIC = path.join(__dirname, 'public')

if (!Number.isInteger(PORT) || PORT < 0 || PORT > 65535) fatal(`bad port: ${arg('--port', process.env.PORT)}`)
if (!Number.isInteger(MAX_GAMES) || MAX_GAMES < 1) fatal('--max-games takes a number from 1 up')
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
    this.moves = [] // { uci, san }
    this.state = null // { fen, status, legal: Map(uci -> san) }
    this.result = null // { result, reason }
    this.search = 0 // the number of the search that counts; a taken-back one is ignored
    this.thinking = false
    this.engine = new UciEngine(ENGINE)
    this.touch()
    this.engine.on('crash', reason => this.crashed(reason))
  }

  touch() {
    this.lastActive = Date.now()
  }

  async start() {
    await this.engine.start()
    const set = Object.entries(this.options).map(([n, v]) => `setoption name ${n} value ${v}`)
    await this.engine.sync([`setoption name UCI_Variant value ${this.variant}`, ...set,
      'setoption name SAN PV value true', 'ucinewgame'])
    if (this.startFen) {
      const lines = await this.engine.sync([`position fen ${this.startFen}`])
      const refusal = lines.find(l => l.startsWith('info string error: '))
      if (refusal) return refusal.replace(/^info string error: (bad FEN: )?/, '')
    }
    await this.refresh()
    // The FEN's side to move starts; the move list counts from it.
    this.firstSide = this.state.fen.split(' ')[1]
    // The set-up as the engine read it (rights it dropped are gone, the commoner is M), with the
    // given counters, for the page's move numbers and the PGN.
    if (this.startFen) {
      const given = this.startFen.split(' ')
      const counters = given.length === 6 ? given.slice(4) : ['0', '1']
      this.setupFen = [...this.state.fen.split(' ').slice(0, 4), ...counters].join(' ')
    }
    if (this.clock) this.clock = { w: this.clock.base, b: this.clock.base, inc: this.clock.inc, since: Date.now() }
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
    const state = { fen: '', status: '', legal: new Map() }
    for (const l of lines) {
      let m
      if ((m = /^info string fen (.*)$/.exec(l))) state.fen = m[1]
      else if ((m = /^info string status (\w+)$/.exec(l))) state.status = m[1]
      else if ((m = /^info string legal (\S+) (\S+)$/.exec(l))) state.legal.set(m[1], m[2])
    }
    return state
  }

  async refresh() {
    this.state = await this.ask(this.moves.map(m => m.uci))
    const s = this.state.status
    const loser = this.state.fen.split(' ')[1] === 'w' ? 'White' : 'Black'
    if (s === 'checkmate') {
      this.end(loser === 'White' ? '0-1' : '1-0', `${loser === 'White' ? 'Black' : 'White'} mates`)
    } else if (s === 'stalemate') {
      this.end('1/2-1/2', `${loser} is stalemated`)
    } else if (s === 'plylimit') {
      this.end('1/2-1/2', 'the game has reached the engine’s limit of 1000 plies')
    }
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
    if (!this.clock || this.result || this.sideToMove() !== this.human) return
    this.flagTimer = setTimeout(() => {
      if (this.result || this.sideToMove() !== this.human) return
      this.chargeClock(this.human)
      this.send()
    }, this.clock[this.human] + 50)
  }

  send(extra = {}) {
    const s = this.state
    const last = this.moves[this.moves.length - 1]
    sendTo(this.socket, {
      type: 'state',
      variant: this.variant,
      human: this.human,
      startFen: this.startFen ? this.setupFen : null,
      fen: s.fen,
      status: s.status,
      toMove: this.sideToMove(),
      legal: this.result || this.thinking ? [] : [...s.legal.keys()],
      moves: this.moves,
      lastMove: last ? last.uci : null,
      result: this.result,
      thinking: this.thinking,
      clock: this.clock ? { w: this.clock.w, b: this.clock.b, running: this.result ? null : this.sideToMove() } : null,
      ...extra,
    })
  }

  async humanMove(uci) {
    if (this.result) throw new Error('the game is over')
    if (this.thinking || this.sideToMove() !== this.human) throw new Error('it is not your move')
    if (!this.state.legal.has(uci)) throw new Error(`${uci} is not a legal move here`)
    if (this.flagTimer) clearTimeout(this.flagTimer)
    if (!this.chargeClock(this.human)) return this.send()
    this.moves.push({ uci, san: this.state.legal.get(uci) })
    await this.refresh()
    if (this.result) this.send()
    else this.replyInBackground()
  }

  // The engine's reply runs while other messages (take back, a new game) are read.
  replyInBackground() {
    this.engineMove().catch(err => {
      if (games.has(this)) sendTo(this.socket, { type: 'error', message: err.message })
    })
  }

  async engineMove() {
    const search = ++this.search
    this.thinking = true
    this.pendingThought = null
    this.send()
    const moves = this.moves.map(m => m.uci)
    let go = `go movetime ${this.movetime}`
    if (this.clock) {
      const c = this.clock
      go = `go wtime ${Math.max(c.w, 1)} btime ${Math.max(c.b, 1)} winc ${c.inc} binc ${c.inc}`
      c.since = Date.now()
    }
    const lines = await this.engine.request([this.positionCommand(moves), go], l => l.startsWith('bestmove'), l => {
      if (search === this.search) this.thought(l, moves)
    })
    if (search !== this.search) return // taken back or ended meanwhile
    this.thinking = false
    const best = lines[lines.length - 1].split(' ')[1]
    const side = this.sideToMove()
    if (!this.chargeClock(side)) return this.send()
    if (!this.state.legal.has(best)) {
      this.end('*', `the engine answered ${best}, which is no legal move; the game is stopped`, 'abandoned')
      return this.send()
    }
    this.moves.push({ uci: best, san: this.state.legal.get(best) })
    await this.refresh()
    this.send({ engineMoved: best })
    this.armFlag()
  }

  // The lines of a search: an info line with depth and score, and when it has a pv, the info
  // string with the same moves in SAN right behind it.
  thought(line, moves) {
    const san = /^info string san (.*)$/.exec(line)
    if (san && this.pendingThought) {
      this.showThought(this.pendingThought, moves, san[1].split(' ').slice(0, 12).join(' '))
      this.pendingThought = null
      return
    }
    if (!line.startsWith('info depth')) return
    const depth = /\bdepth (\d+)/.exec(line)
    const score = /\bscore (cp|mate) (-?\d+)/.exec(line)
    if (!depth || !score) return
    const thought = { depth: Number(depth[1]), score: { kind: score[1], value: Number(score[2]) } }
    this.pendingThought = null
    if (/\bpv /.test(line)) this.pendingThought = thought
    else this.showThought(thought, moves, '')
  }

  showThought(t, moves, pv) {
    // Scores are the engine's, from the mover's view; the page shows White's view.
    const sign = this.sideToMove(moves.length) === 'w' ? 1 : -1
    sendTo(this.socket, { type: 'thinking', depth: t.depth, score: { kind: t.score.kind, value: sign * t.score.value }, pv })
  }

  // Back to the latest position before a move of the person's: the engine's reply and the
  // person's move, or the person's move alone while the engine thinks on it.
  async takeBack() {
    let target = this.moves.length - 1
    while (target >= 0 && this.sideToMove(target) !== this.human) target--
    if (target < 0) throw new Error('there is no move of yours to take back')
    await this.stopThinking()
    this.moves.length = target
    this.result = null
    if (this.clock) this.clock.since = Date.now()
    await this.refresh()
    this.send()
    this.armFlag()
  }

  // Ends a running search and waits for its bestmove, which is dropped.
  async stopThinking() {
    this.search++
    if (this.thinking) {
      this.thinking = false
      this.engine.interrupt('stop')
      await this.engine.sync()
    }
  }

  crashed(reason) {
    if (!games.has(this)) return
    this.search++
    this.thinking = false
    this.result = { result: '*', reason: `${reason}; the game has ended`, termination: 'abandoned' }
    if (this.state) this.send()
    else sendTo(this.socket, { type: 'error', message: this.result.reason })
    this.close()
  }

  close() {
    games.delete(this)
    if (this.flagTimer) clearTimeout(this.flagTimer)
    this.search++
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
        const refusal = await fresh.start()
        if (refusal) {
          fresh.close()
          return sendTo(socket, { type: 'error', kind: 'fen', message: `The engine refuses this position: ${refusal}` })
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
      fresh.armFlag()
      if (fresh.sideToMove() !== fresh.human && !fresh.result) fresh.replyInBackground()
      return
    }
    case 'move':
      if (typeof m.move !== 'string' || !UCI_MOVE.test(m.move)) throw new Error('a move is written like e2e4 or e7e8q')
      if (!game) throw new Error('no game is running')
      return game.humanMove(m.move)
    case 'takeback':
      if (!game) throw new Error('no game is running')
      return game.takeBack()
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
  socket.chain = Promise.resolve()
  sendTo(socket, { type: 'hello', engine: engineName, options: engineOptions, maxGames: MAX_GAMES })
  socket.on('message', (data, isBinary) => {
    if (isBinary) return sendTo(socket, { type: 'error', message: 'messages are JSON text' })
    // One message at a time per socket, in order; a search runs on in the background.
    const text = data.toString('utf8')
    socket.chain = socket.chain
      .then(() => handle(socket, text))
      .catch(err => sendTo(socket, { type: 'error', kind: err.kind || 'other', message: err.message }))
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
