#!/usr/bin/env node
// Tarvok: drives the engine through node-uci, a UCI client library, as a GUI or bot would: the
// handshake, stop during go infinite, isready during a search, and one game of each variant
// between two engine processes on running clocks, white on two threads. Exit status 1 on any fault.
//
// Usage: node tests/uci/client_test.js [ENGINE] [--plies N] [--clock MS] [--inc MS]
'use strict'

const path = require('path')
const { Engine } = require('node-uci')
// chess.js is an ES module: main() loads it with import(), which every Node.js from 12 on can do,
// where require() of it needs 20.19 or later.
let Chess

const args = process.argv.slice(2)
const option = (name, fallback) => {
  const i = args.indexOf(name)
  return i >= 0 ? Number(args[i + 1]) : fallback
}
const enginePath = path.resolve(
  args.find((a, i) => !a.startsWith('--') && (i === 0 || !args[i - 1].startsWith('--'))) ||
    path.join(__dirname, '../../build/release/tarvok'),
)
const MAX_PLIES = option('--plies', 160)
const CLOCK_MS = option('--clock', 6000)
const INC_MS = option('--inc', 60)

let failures = 0
const fail = what => {
  failures++
  console.log(`FAIL: ${what}`)
}
const check = (ok, what) => {
  if (!ok) fail(what)
}
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms))
const MOVE = /^[a-h][1-8][a-h][1-8][qrbnm]?$/

// An engine process with every line it prints kept, so that error answers are seen even where
// the library drops them.
async function startEngine() {
  const engine = new Engine(enginePath)
  await engine.init()
  engine.lines = []
  let backlog = ''
  engine.proc.stdout.on('data', chunk => {
    backlog += chunk
    let n
    while ((n = backlog.indexOf('\n')) >= 0) {
      const line = backlog.slice(0, n)
      backlog = backlog.slice(n + 1)
      engine.lines.push(line)
      if (line.startsWith('info string error')) fail(`engine answered ${JSON.stringify(line)}`)
    }
  })
  return engine
}

async function handshake() {
  const engine = await startEngine()
  check(engine.id.name === 'Tarvok 1.4.4', `id name is ${engine.id.name}`)
  check(!!engine.id.author, 'no id author')
  const variant = engine.options.get('UCI_Variant')
  check(
    variant && variant.type === 'combo' && variant.default === 'normal' &&
      JSON.stringify(variant.options) === JSON.stringify(['normal', 'knightmate']),
    `UCI_Variant option is ${JSON.stringify(variant)}`,
  )
  for (const name of ['OwnBook', 'SAN PV']) {
    const o = engine.options.get(name)
    check(o && o.type === 'check' && String(o.default) === 'false', `${name} option is ${JSON.stringify(o)}`)
  }
  // The settings table's options follow the two of the engine's own; the client must read them all.
  const hash = engine.options.get('Hash')
  check(hash && hash.type === 'spin' && Number(hash.default) === 16 && Number(hash.min) === 1,
    `Hash option is ${JSON.stringify(hash)}`)
  // As many threads as the machine has, at most 256.
  const threads = engine.options.get('Threads')
  check(threads && threads.type === 'spin' && Number(threads.default) === 1 && Number(threads.min) === 1 &&
    Number(threads.max) === Math.min(require('os').cpus().length, 256),
    `Threads option is ${JSON.stringify(threads)}`)
  const search = engine.options.get('Search')
  check(search && search.type === 'combo' && JSON.stringify(search.options) === JSON.stringify(['classic', 'modern']),
    `Search option is ${JSON.stringify(search)}`)
  check(engine.options.has('Move Overhead') && engine.options.has('UCI_Elo'),
    `options: ${[...engine.options.keys()].join(', ')}`)
  const clear = engine.options.get('Clear Hash')
  check(clear && clear.type === 'button', `Clear Hash option is ${JSON.stringify(clear)}`)
  // The nets' files are string options the client must read too.
  for (const name of ['EvalFile', 'EvalFileKnightmate']) {
    const o = engine.options.get(name)
    check(o && o.type === 'string' && o.default === 'built-in', `${name} option is ${JSON.stringify(o)}`)
  }
  check(engine.options.size === 16, `options: ${[...engine.options.keys()].join(', ')}`)
  await engine.isready()
  await engine.quit()
  console.log(`handshake: id name ${engine.id.name}, author ${engine.id.author}, options ${[...engine.options.keys()].join(', ')}`)
}

// stop during go infinite, and isready while it runs.
async function listeningWhileThinking() {
  const engine = await startEngine()
  await engine.ucinewgame()
  await engine.position('r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3')
  const infos = []
  let early = null
  const emitter = engine.goInfinite()
  emitter.on('data', d => {
    if (d.bestmove) early = d.bestmove
    else if (d.depth) infos.push(d)
  })
  await sleep(250)
  let t = Date.now()
  await engine.isready()
  const readyMs = Date.now() - t
  await sleep(250)
  check(early === null, `bestmove ${early} came before stop`)
  t = Date.now()
  const result = await engine.stop()
  const stopMs = Date.now() - t
  check(readyMs < 1000, `isready took ${readyMs} ms during the search`)
  check(stopMs < 1000, `stop took ${stopMs} ms`)
  const board = new Chess('r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3')
  const best = result.bestmove
  check(MOVE.test(best) && board.move({ from: best.slice(0, 2), to: best.slice(2, 4), promotion: best[4] }),
    `bestmove after stop is ${best}`)
  check(infos.length > 0, 'no info line during the infinite search')
  const deepest = infos.length ? infos[infos.length - 1] : {}
  console.log(`go infinite: ${infos.length} info lines (deepest depth ${deepest.depth}, score ` +
    `${JSON.stringify(deepest.score)}); isready answered in ${readyMs} ms; stop answered in ${stopMs} ms with bestmove ${best}`)
  await engine.quit()
}

// One game between two engine processes on clocks that run; in normal chess chess.js referees
// every move, in Knightmate the other engine does (it rejects an illegal move in position).
async function game(variant) {
  const white = await startEngine()
  const black = await startEngine()
  for (const e of [white, black]) {
    if (variant !== 'normal') await e.setoption('UCI_Variant', variant)
    await e.ucinewgame()
  }
  // White searches on two threads where the machine has them, so that a client sees them play.
  if (require('os').cpus().length >= 2) await white.setoption('Threads', '2')
  const board = variant === 'normal' ? new Chess() : null
  const moves = []
  const clock = [CLOCK_MS, CLOCK_MS]
  let result = 'unfinished (ply limit)'
  let longest = 0
  let promotions = []
  for (let ply = 0; ply < MAX_PLIES; ply++) {
    const side = ply & 1
    const engine = side === 0 ? white : black
    const errors = engine.lines.filter(l => l.startsWith('info string error')).length
    await engine.position('startpos', moves)
    const t = Date.now()
    const r = await engine.go({ wtime: Math.max(clock[0], 1), btime: Math.max(clock[1], 1), winc: INC_MS, binc: INC_MS })
    const used = Date.now() - t
    longest = Math.max(longest, used)
    clock[side] -= used
    if (clock[side] < 0) {
      fail(`${variant}: ${side ? 'black' : 'white'} lost on time at ply ${ply} (${clock[side]} ms)`)
      result = 'time loss'
      break
    }
    clock[side] += INC_MS
    if (engine.lines.filter(l => l.startsWith('info string error')).length > errors) {
      result = 'refused position'
      break
    }
    const best = r.bestmove
    if (best === '0000') {
      if (board) {
        check(board.in_checkmate() || board.in_stalemate(), `${variant}: bestmove 0000 with legal moves left`)
        result = board.in_checkmate() ? (side ? '1-0 (mate)' : '0-1 (mate)') : '1/2-1/2 (stalemate)'
      } else {
        result = `no move for ${side ? 'black' : 'white'} (mate or stalemate)`
      }
      break
    }
    if (!MOVE.test(best)) {
      fail(`${variant}: bestmove ${JSON.stringify(best)} at ply ${ply}`)
      result = 'bad move'
      break
    }
    if (best.length === 5) promotions.push(best)
    if (board) {
      if (!board.move({ from: best.slice(0, 2), to: best.slice(2, 4), promotion: best[4] })) {
        fail(`${variant}: illegal move ${best} at ply ${ply} after ${moves.join(' ')}`)
        result = 'illegal move'
        break
      }
    }
    moves.push(best)
    if (board && board.game_over()) {
      result = board.in_checkmate() ? (side ? '0-1 (mate)' : '1-0 (mate)') : '1/2-1/2 (draw by rule)'
      break
    }
  }
  // The last move must be one the other engine takes.
  const other = moves.length & 1 ? black : white
  const errors = other.lines.filter(l => l.startsWith('info string error')).length
  await other.position('startpos', moves)
  check(other.lines.filter(l => l.startsWith('info string error')).length === errors,
    `${variant}: the last move was refused`)
  console.log(`${variant} game: ${moves.length} plies, ${result}; clocks left ${clock[0]} / ${clock[1]} ms; ` +
    `longest move ${longest} ms${promotions.length ? `; promotions ${promotions.join(' ')}` : ''}`)
  console.log(`  ${moves.join(' ')}`)
  if (variant === 'knightmate') {
    check(!promotions.some(m => m.endsWith('n')), `${variant}: a commoner promotion written with n`)
  }
  await white.quit()
  await black.quit()
}

async function main() {
  Chess = (await import('chess.js')).Chess
  console.log(`uci-client: node-uci against ${enginePath}`)
  await handshake()
  await listeningWhileThinking()
  await game('normal')
  await game('knightmate')
  console.log(failures ? `uci-client: ${failures} failures` : 'uci-client: all passed')
  process.exit(failures ? 1 : 0)
}

main().catch(e => {
  console.log(`FAIL: ${e && e.stack ? e.stack : e}`)
  process.exit(1)
})
