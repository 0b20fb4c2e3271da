#!/usr/bin/env node
// Tarvok web board: the server's defences, spoken to as a hostile page or client would: files
// outside its own, foreign origins and hosts, bad and oversized messages, more games than it
// plays at once, a crashing engine, idle games, and no engine left behind. Exit status 1 on a fault.
'use strict'

const http = require('http')
const net = require('net')
const { check, failed, startServer, children, alive, until, Client, sleep } = require('./support')
const { parseOption } = require('../engine')

function get(port, urlPath, { method = 'GET', host = `127.0.0.1:${port}` } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: urlPath, method, headers: { Host: host } }, res => {
      let body = ''
      res.on('data', d => (body += d))
      res.on('end', () => resolve({ status: res.statusCode, body }))
    })
    req.on('error', reject)
    req.end()
  })
}

// A request line exactly as written, for paths an HTTP library would tidy up.
function raw(port, line) {
  return new Promise(resolve => {
    const s = net.connect(port, '127.0.0.1', () => s.write(`${line}\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`))
    let out = ''
    s.on('data', d => (out += d))
    s.on('end', () => resolve(Number((/^HTTP\/1\.1 (\d+)/.exec(out) || [])[1])))
    s.on('error', () => resolve(0))
  })
}

const NEW = { type: 'new', variant: 'normal', color: 'w', movetime: 100 }

async function staticFiles(port) {
  const cases = [
    ['/', 200],
    ['/index.html', 200],
    ['/app.js', 200],
    ['/favicon.ico', 200],
    ['/favicon.svg', 200],
    ['/../server.js', 404],
    ['/%2e%2e/server.js', 404],
    ['/..%2fserver.js', 404],
    ['/public/index.html', 404],
    ['/%2e%2e%2f%2e%2e%2fetc%2fpasswd', 404],
    ['//etc/passwd', 404],
    ['/index.html%00.js', 404],
    ['/node_modules/ws/package.json', 404],
  ]
  for (const [p, status] of cases) check((await raw(port, `GET ${p} HTTP/1.1`)) === status, `GET ${p} answers ${status}`)
  check((await get(port, '/', { method: 'POST' })).status === 405, 'POST is refused')
  check((await get(port, '/', { host: 'evil.example:80' })).status === 403, 'a foreign Host is refused (DNS rebinding)')
  const page = await get(port, '/')
  check(page.body.includes('<div id="board"'), 'the page is served')
}

async function origins(port) {
  for (const origin of ['http://evil.example', `http://127.0.0.1:${port + 1}`, 'null', null]) {
    let refused = false
    try {
      ;(await Client.open(port, origin)).close()
    } catch (err) {
      refused = /403/.test(err.message)
    }
    check(refused, `a WebSocket from origin ${origin === null ? '(none)' : origin} is refused`)
  }
  for (const origin of [`http://127.0.0.1:${port}`, `http://localhost:${port}`]) {
    const c = await Client.open(port, origin)
    const hello = await c.next(m => m.type === 'hello')
    check(Array.isArray(hello.options), `a WebSocket from ${origin} is greeted`)
    c.close()
  }
}

async function badMessages(port) {
  const c = await Client.open(port)
  await c.next(m => m.type === 'hello')
  const cases = [
    ['not json', /JSON/],
    ['[]', /type/],
    ['{"type":"fly"}', /unknown message type/],
    ['{"type":"move","move":"e2e4"}', /no game/],
    ['{"type":"takeback"}', /no game/],
    [{ ...NEW, variant: 'crazyhouse' }, /variant/],
    [{ ...NEW, color: 'red' }, /colour/],
    [{ ...NEW, movetime: 10 }, /time per move/],
    [{ ...NEW, movetime: '1000' }, /time per move/],
    [{ ...NEW, movetime: undefined, clock: { base: 1, inc: 0 } }, /clock/],
    [{ ...NEW, fen: '8/8/8/8/8/8/8/8 w - -\nquit' }, /FEN text/],
    [{ ...NEW, fen: '4k3/8/8/8/8/8/8/4K3 w - - 0 1 1' }, /FEN text/],
    [{ ...NEW, fen: 'x'.repeat(81) }, /FEN text/],
    [{ ...NEW, fen: 7 }, /FEN text/],
    [{ ...NEW, fen: 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves e2e4' }, /FEN text/],
    [{ ...NEW, options: { Hash: '1' } }, /option Hash/], // not offered, whether the engine has it or not
    [{ ...NEW, options: { OwnBook: 'maybe\nquit' } }, /option OwnBook/],
    [{ ...NEW, options: { 'SAN PV': 'false' } }, /option SAN PV/], // the server's own
    [{ ...NEW, options: [] }, /bad options/],
  ]
  for (const [message, answer] of cases) {
    c.send(message)
    const m = await c.next()
    check(m.type === 'error' && answer.test(m.message), `${JSON.stringify(message).slice(0, 70)} is answered: ${m.message}`)
  }
  // The socket still plays.
  c.send(NEW)
  const state = await c.next(m => m.type === 'state')
  check(state.legal.length === 20, 'after bad messages a game starts')
  c.send({ type: 'move', move: 'e2e5' })
  check(/not a legal move/.test((await c.next(m => m.type === 'error')).message), 'an illegal move is refused')
  c.send('x'.repeat(20000))
  await until(() => c.closed !== null, 5000)
  check(c.closed === 1009, `an oversized message closes the socket (code ${c.closed})`)
}

async function gameLimit(server) {
  const port = server.port
  const clients = []
  for (let i = 0; i < 4; i++) {
    const c = await Client.open(port)
    c.send(NEW)
    await c.next(m => m.type === 'state')
    clients.push(c)
  }
  check(children(server.pid).length === 4, `four games run on four engine processes (${children(server.pid).length})`)
  const fifth = await Client.open(port)
  fifth.send(NEW)
  const refusal = await fifth.next(m => m.type === 'error' || m.type === 'state')
  check(refusal.type === 'error' && refusal.kind === 'busy' && /4 games/.test(refusal.message), `a fifth game is refused: ${refusal.message}`)
  // A socket that plays already may start its game afresh.
  clients[0].send({ ...NEW, color: 'b' })
  const again = await clients[0].next(m => m.type === 'state' && m.newGame)
  check(again.human === 'b', 'a playing socket may start a new game while the server is full')
  clients[1].close()
  check(await until(() => children(server.pid).length === 3), 'a closed socket ends its game’s engine')
  fifth.send(NEW)
  check((await fifth.next(m => m.type === 'state' || m.type === 'error')).type === 'state', 'then the fifth game starts')
  for (const c of [...clients, fifth]) c.close()
  check(await until(() => children(server.pid).length === 0), 'no engine is left once every socket has closed')
}

async function crash(server) {
  const c = await Client.open(server.port)
  c.send(NEW)
  await c.next(m => m.type === 'state')
  const engines = children(server.pid)
  check(engines.length === 1, `a game runs on one engine process (${engines.length})`)
  process.kill(engines[0], 'SIGSEGV')
  const end = await c.next(m => (m.type === 'state' && m.result) || m.type === 'error')
  const reason = end.type === 'state' ? end.result.reason : end.message
  check(/SIGSEGV/.test(reason), `a crashed engine ends the game with a message: ${reason}`)
  c.send(NEW)
  check((await c.next(m => m.type === 'state')).legal.length === 20, 'the server plays on after the crash')
  c.close()
}

// Whole games at 50 ms a move against moves drawn from the legal lists (a fixed seed): the
// engine mates them soon, and the end comes from the engine with the mate in the SAN.
async function wholeGames(port) {
  for (const variant of ['normal', 'knightmate']) {
    const c = await Client.open(port)
    c.send({ type: 'new', variant, color: 'w', movetime: 50 })
    let seed = 7
    let s = await c.next(m => m.type === 'state')
    while (!s.result && s.moves.length < 400) {
      seed = (seed * 1103515245 + 12345) % 2147483648
      c.send({ type: 'move', move: s.legal[seed % s.legal.length] })
      s = await c.next(m => m.type === 'state' && (m.result || (!m.thinking && m.toMove === 'w')))
    }
    const last = s.moves[s.moves.length - 1].san
    check(s.result && s.result.result === '0-1' && s.result.reason === 'Black mates' && last.endsWith('#') &&
      s.status === 'checkmate', `a whole ${variant} game to its end: ${s.moves.length} plies, ${last}`)
    c.close()
  }
}

// The engine's thinking comes in SAN from the one engine that searches; its reply is taken back
// while it thinks, and the next reply answers the new position; a clock that runs out ends the game.
async function timing(server) {
  const port = server.port
  const c = await Client.open(port)
  c.send({ ...NEW, movetime: 3000 })
  await c.next(m => m.type === 'state')
  c.send({ type: 'move', move: 'e2e4' })
  await c.next(m => m.type === 'state' && m.thinking)
  const thought = await c.next(m => m.type === 'thinking' && m.depth >= 3)
  // The line may be shorter than the depth (the table can end it early) and differs from run to
  // run (the evaluation's small noise term is seeded from the clock), so each move is checked.
  const sanMove = /^([KQRBN]?[a-h]?[1-8]?x?[a-h][1-8](=[QRBN])?|O-O(-O)?)[+#]?$/
  const sans = thought.pv.split(' ')
  check(sans.length >= 1 && sans.length <= 12 && sans.every(m => sanMove.test(m)),
    `the thinking line is in SAN: depth ${thought.depth} ${thought.pv}`)
  check(children(server.pid).length === 1, `the game thinks on its one engine process (${children(server.pid).length})`)
  c.send({ type: 'takeback' })
  const back = await c.next(m => m.type === 'state' && !m.thinking)
  check(back.moves.length === 0 && back.legal.length === 20, 'a move taken back while the engine thinks on it')
  c.send({ ...NEW, movetime: 200 })
  await c.next(m => m.type === 'state' && m.newGame)
  c.send({ type: 'move', move: 'd2d4' })
  const reply = await c.next(m => m.type === 'state' && m.engineMoved)
  check(reply.moves.length === 2 && reply.moves[0].san === 'd4', `then the engine answers the new move: ${reply.moves.map(m => m.san)}`)
  c.send({ type: 'takeback' })
  const undone = await c.next(m => m.type === 'state')
  check(undone.moves.length === 0, 'take back removes the move pair')
  c.send({ type: 'new', variant: 'knightmate', color: 'w', clock: { base: 1500, inc: 0 } })
  const clock = await c.next(m => m.type === 'state')
  check(clock.clock && clock.clock.running === 'w', 'a clock runs for the side to move')
  const flag = await c.next(m => m.type === 'state' && m.result, 10000)
  check(flag.result.result === '0-1' && /White lost on time/.test(flag.result.reason), `the flag falls: ${flag.result.reason}`)
  c.close()
}

// A take-back that comes while the engine's mating reply is being looked at wins: every wait on
// the engine is followed by a look at whether the game changed meanwhile.
async function takeBackRace(port) {
  const c = await Client.open(port)
  c.send({ ...NEW, movetime: 50, fen: 'rnbqkbnr/pppp1ppp/8/4p3/8/5P2/PPPPP1PP/RNBQKBNR w KQkq - 0 2' })
  const start = await c.next(m => m.type === 'state' && m.newGame)
  // The take-backs come around the time the engine's reply takes, where the window is.
  const took = []
  for (let i = 0; i < 5; i++) {
    const sent = Date.now()
    c.send({ type: 'move', move: 'g2g4' })
    await c.next(m => m.type === 'state' && m.result)
    took.push(Date.now() - sent)
    c.send({ type: 'takeback' })
    await c.next(m => m.type === 'state' && m.takenBack)
  }
  const reply = took.sort((a, b) => a - b)[2]
  const wrong = []
  for (let i = 0; i < 150; i++) {
    c.send({ type: 'move', move: 'g2g4' })
    await sleep(Math.max(0, reply - 6 + (i % 13)))
    c.send({ type: 'takeback' })
    await c.next(m => (m.type === 'state' && m.takenBack) || m.type === 'error')
    // A view of the last position is answered after every earlier message.
    c.send({ type: 'view', ply: 0 })
    await c.next(m => m.type === 'view')
    const states = c.messages.filter(m => m.type === 'state')
    c.messages.length = 0
    c.send({ type: 'view', ply: 0 })
    const view = await c.next(m => m.type === 'view')
    const last = states.length ? states[states.length - 1] : null
    if (view.legal.length !== start.legal.length || (last && (last.moves.length || last.result))) wrong.push(i)
  }
  check(wrong.length === 0, `a take-back as the engine's mating reply (${reply} ms) comes always wins: no moves, no result, ${start.legal.length} legal moves (wrong in tries: ${wrong.join(' ') || 'none'})`)
  c.send({ type: 'move', move: 'e2e4' })
  const next = await c.next(m => m.type === 'state' && (m.engineMoved || m.result))
  check(next.moves.length === 2 && !next.result, `and the game plays on: ${next.moves.map(m => m.san).join(' ')}`)
  c.close()
}

// A draw offer: the engine looks at the position and declines when it stands well, takes the
// draw when it does not.
async function drawOffers(port) {
  const c = await Client.open(port)
  for (const [fen, taken] of [['k7/7q/8/8/8/8/8/K7 w - - 0 1', false], ['', true], ['k7/8/8/8/8/8/7Q/K7 w - - 0 1', true]]) {
    c.send({ ...NEW, fen })
    await c.next(m => m.type === 'state' && m.newGame)
    c.send({ type: 'draw' })
    const answer = await c.next(m => m.type === 'declined' || m.type === 'state' || m.type === 'error')
    const ok = taken ? answer.type === 'state' && answer.result.result === '1/2-1/2' && answer.result.reason === 'draw by agreement'
      : answer.type === 'declined'
    check(ok, `a draw offered in ${fen || 'the start position'} is ${taken ? 'taken' : 'declined'}`)
  }
  c.close()
}

// An engine killed while it thinks leaves a game that refuses moves and take-backs with one
// clear message, keeps its result, and a new game starts.
async function killedEngine(server) {
  const c = await Client.open(server.port)
  c.send({ ...NEW, movetime: 3000 })
  await c.next(m => m.type === 'state' && m.newGame)
  c.send({ type: 'move', move: 'e2e4' })
  await c.next(m => m.type === 'state' && m.thinking)
  process.kill(children(server.pid)[0], 'SIGKILL')
  const end = await c.next(m => m.type === 'state' && m.result)
  check(end.ended && end.result.result === '*' && end.result.termination === 'abandoned' && end.legal.length === 0,
    `a killed engine ends the game: ${end.result.reason}`)
  for (const message of [{ type: 'takeback' }, { type: 'move', move: 'e7e5' }, { type: 'move', move: 'e2e4' }, { type: 'hint' }]) {
    c.send(message)
    const answer = await c.next(m => m.type === 'error' || m.type === 'state')
    check(answer.type === 'error' && answer.kind === 'ended' && /SIGKILL; start a new game$/.test(answer.message),
      `then ${JSON.stringify(message)} is refused: ${answer.message}`)
  }
  c.send(NEW)
  const fresh = await c.next(m => m.type === 'state' || m.type === 'error')
  check(fresh.type === 'state' && fresh.newGame && fresh.legal.length === 20 && !fresh.result, 'and a new game starts')
  c.close()
}

// A stopped engine (SIGSTOP) answers nothing: each request gives up after its time to think and
// a margin (1 s here), the engine is ended and the game says so; a new game never waits for it.
async function stoppedEngine() {
  const server = await startServer(['--engine-margin-ms', '1000'])
  try {
    const c = await Client.open(server.port)
    // Stopped between searches: the move's look at the position goes unanswered.
    c.send({ ...NEW, movetime: 200 })
    await c.next(m => m.type === 'state' && m.newGame)
    let engine = children(server.pid)[0]
    process.kill(engine, 'SIGSTOP')
    c.send({ type: 'move', move: 'e2e4' })
    c.send({ type: 'takeback' })
    const end = await c.next(m => m.type === 'state' && m.result, 10000)
    check(end.ended && /did not answer within 1\.0 s and was ended; the game has ended/.test(end.result.reason),
      `a stopped engine's game ends: ${end.result.reason}`)
    const refused = await c.next(m => m.type === 'error')
    check(refused.kind === 'ended', `the take-back behind it is refused: ${refused.message}`)
    check(await until(() => !alive(engine)), 'the stopped engine is ended')
    // Stopped while it thinks: the search has its move time and the margin.
    c.send({ ...NEW, movetime: 200 })
    await c.next(m => m.type === 'state' && m.newGame)
    c.send({ type: 'move', move: 'd2d4' })
    await c.next(m => m.type === 'state' && m.thinking)
    engine = children(server.pid)[0]
    process.kill(engine, 'SIGSTOP')
    const late = await c.next(m => m.type === 'state' && m.result, 10000)
    check(/did not answer within 1\.2 s/.test(late.result.reason), `a search that never ends ends the game: ${late.result.reason}`)
    // Stopped while it analyses without end: the stop has the margin.
    c.send({ ...NEW, movetime: 200 })
    await c.next(m => m.type === 'state' && m.newGame)
    c.send({ type: 'analyse', on: true })
    await c.next(m => m.type === 'analysis' && m.lines.length > 0)
    engine = children(server.pid)[0]
    process.kill(engine, 'SIGSTOP')
    c.send({ type: 'analyse', on: false })
    const analysed = await c.next(m => m.type === 'state' && m.result, 10000)
    check(/did not answer within 1\.0 s/.test(analysed.result.reason), `an analysis that is not stopped ends the game: ${analysed.result.reason}`)
    // Stopped, then a move and at once a new game: the new game comes first.
    c.send({ ...NEW, movetime: 200 })
    await c.next(m => m.type === 'state' && m.newGame)
    engine = children(server.pid)[0]
    process.kill(engine, 'SIGSTOP')
    c.send({ type: 'move', move: 'e2e4' })
    c.send({ ...NEW, color: 'b' })
    const first = await c.next(m => m.type === 'state' || m.type === 'error')
    check(first.type === 'state' && first.newGame && first.human === 'b', 'a new game does not wait for a stopped engine')
    check(await until(() => !alive(engine) && children(server.pid).length === 1), 'and the stopped engine is ended')
    c.close()
  } finally {
    server.kill('SIGTERM')
  }
}

// --threads gives each game's engine that many search threads: after its first reply the engine
// keeps its helpers, so the process has more threads than one.
async function threadedEngine() {
  const server = await startServer(['--threads', '2'])
  try {
    const c = await Client.open(server.port)
    c.send(NEW)
    await c.next(m => m.type === 'state' && m.newGame)
    c.send({ type: 'move', move: 'e2e4' })
    const reply = await c.next(m => m.type === 'state' && !m.thinking && m.moves && m.moves.length === 2, 10000)
    check(reply.moves.length === 2, 'the engine with two threads replies')
    const engine = children(server.pid)[0]
    const status = require('fs').readFileSync(`/proc/${engine}/status`, 'utf8')
    const threads = Number((status.match(/^Threads:\s+(\d+)/m) || [])[1])
    check(threads >= 2, `the engine runs its helper thread (${threads} threads)`)
    c.close()
  } finally {
    server.kill('SIGTERM')
  }
}

async function idleAndShutdown() {
  const server = await startServer(['--idle-ms', '1500'])
  const c = await Client.open(server.port)
  c.send(NEW)
  await c.next(m => m.type === 'state')
  const idle = await c.next(m => m.type === 'error', 10000)
  check(idle.kind === 'idle', `an idle game ends: ${idle.message}`)
  check(await until(() => children(server.pid).length === 0), 'and so does its engine')
  c.send(NEW)
  await c.next(m => m.type === 'state')
  const engines = children(server.pid)
  server.kill('SIGTERM')
  await until(() => server.exitCode !== null || server.signalCode !== null)
  check(await until(() => engines.length === 1 && engines.every(pid => !alive(pid))), 'stopping the server ends its engine')
  // Killed outright, the server can end nothing: its engines go at the end of their input.
  const doomed = await startServer()
  const d = await Client.open(doomed.port)
  d.send(NEW)
  await d.next(m => m.type === 'state')
  const orphans = children(doomed.pid)
  doomed.kill('SIGKILL')
  check(await until(() => orphans.length === 1 && orphans.every(pid => !alive(pid))), 'a killed server’s engine ends too')
}

// The options of uci's list as the page offers them, names of several words included.
function options() {
  const cases = [
    ['option name UCI_Variant type combo default normal var normal var knightmate',
      { name: 'UCI_Variant', type: 'combo', default: 'normal', vars: ['normal', 'knightmate'] }],
    ['option name Move Overhead type spin default 30 min 0 max 5000',
      { name: 'Move Overhead', type: 'spin', default: '30', min: 0, max: 5000 }],
    ['option name OwnBook type check default false', { name: 'OwnBook', type: 'check', default: 'false' }],
    ['option name Search type combo default classic var classic var modern',
      { name: 'Search', type: 'combo', default: 'classic', vars: ['classic', 'modern'] }],
    ['option name Clear Hash type button', { name: 'Clear Hash', type: 'button' }],
    ['option name', null],
  ]
  for (const [line, want] of cases) {
    check(JSON.stringify(parseOption(line)) === JSON.stringify(want), `${line} is read`)
  }
}

async function main() {
  options()
  const server = await startServer()
  try {
    await staticFiles(server.port)
    await origins(server.port)
    await badMessages(server.port)
    await gameLimit(server)
    await crash(server)
    await timing(server)
    await wholeGames(server.port)
    await takeBackRace(server.port)
    await drawOffers(server.port)
    await killedEngine(server)
  } finally {
    server.kill('SIGTERM')
  }
  await stoppedEngine()
  await threadedEngine()
  await idleAndShutdown()
  await sleep(100)
  console.log(failed() ? `${failed()} server checks FAILED` : 'all server checks passed')
  process.exit(failed() ? 1 : 0)
}

main().catch(err => {
  console.log(`FAIL: ${err.stack}`)
  process.exit(1)
})
