// The page: settings, the board, the engine's thinking and analysis, the move list, the game's
// PGN, and the game kept in the tab's storage across reloads. Every rule comes from the server,
// which has it from the engine.
import { Board, pieceSvg } from './board.js'

const $ = id => document.getElementById(id)
const STORE = 'tarvok-game' // sessionStorage: each tab keeps its own game
let socket = null
let game = null // the latest state from the server
let engineName = 'Tarvok'
let started = null // when the game began, for the PGN
let settings = null // the new message that started the game, for a reload and the PGN
let shown = 0 // the ply on the board: game.moves.length unless stepping back
let viewLegal = [] // the legal moves of an earlier position, when the person may play there
let hint = null
let bestArrow = null

const board = new Board($('board'), { onMove: chooseMove })
$('board').addEventListener('focus', () => board.draw())
$('board').addEventListener('blur', () => board.draw())
board.set({ fen: 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -', legal: [] })
$('status').textContent = 'Press Start to play. You are White against the engine at full strength unless you choose otherwise below.'
document.body.dataset.phase = 'before'

function connect() {
  socket = new WebSocket(`ws://${location.host}/ws`)
  socket.addEventListener('open', () => {
    $('connection').textContent = 'connected'
  })
  socket.addEventListener('close', () => {
    $('connection').textContent = 'disconnected: reload the page to play again'
    document.body.classList.add('offline')
  })
  socket.addEventListener('message', e => receive(JSON.parse(e.data)))
}

function send(message) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message))
}

function receive(m) {
  if (m.type === 'hello') {
    engineName = m.engine
    showOptions(m.options)
    resume()
  } else if (m.type === 'state') {
    if (m.newGame) {
      started = pending && pending.started ? new Date(pending.started) : new Date()
      settings = pending ? pending.message : settings
      pending = null
      document.body.dataset.games = Number(document.body.dataset.games || 0) + 1
      $('form-error').textContent = ''
      clearEngineLines()
      // The person's colour at the bottom.
      if (board.flipped !== (m.human === 'b')) board.flipped = m.human === 'b'
    }
    if (m.takenBack || m.newGame) clearEngineLines()
    hint = null
    // Stepping back stays where it is while the game goes on (the engine's reply, a clock); a
    // take-back, a new line or a new game shows the end.
    const keep = game && shown < game.moves.length && !m.newGame && !m.takenBack && m.moves.length >= game.moves.length
    game = m
    shown = keep ? shown : m.moves.length
    viewLegal = []
    save()
    show()
    if (keep && !m.analysing) send({ type: 'view', ply: shown })
  } else if (m.type === 'thinking') {
    $('thinking').textContent = `depth ${m.depth}  ${scoreText(m.score)}  ${m.pv}`
  } else if (m.type === 'analysis') {
    if (m.ply !== shown) return
    showAnalysis(m.lines)
  } else if (m.type === 'view') {
    if (m.ply !== shown) return
    viewLegal = m.legal
    show()
  } else if (m.type === 'hint') {
    hint = m.move
    $('status').textContent = `Hint: ${m.san}`
    drawArrows()
  } else if (m.type === 'declined') {
    $('status').textContent = `${m.message}. Your move.`
  } else if (m.type === 'error') {
    pending = null
    if (['fen', 'busy', 'new'].includes(m.kind) || !game) $('form-error').textContent = m.message
    else $('status').textContent = m.message
    if (m.kind === 'fen' && resuming) sessionStorage.removeItem(STORE)
    resuming = false
    document.body.dataset.lastError = m.kind || 'other'
  }
}

function scoreText(score) {
  if (score.kind === 'mate') return `${score.value > 0 ? '' : '-'}M${Math.abs(score.value)}`
  return (score.value >= 0 ? '+' : '') + (score.value / 100).toFixed(2)
}

function clearEngineLines() {
  $('thinking').textContent = ''
  $('analysis-lines').replaceChildren()
  bestArrow = null
}

// The engine's settings, as its uci lists them; the search and the level have their own fields.
const OWN_FIELDS = ['Search', 'UCI_LimitStrength', 'UCI_Elo']
function showOptions(options) {
  const box = $('engine-options')
  box.replaceChildren()
  for (const o of options) {
    if (OWN_FIELDS.includes(o.name) && o.name !== 'Search') continue
    const label = document.createElement('label')
    label.textContent = o.name.replace(/^UCI_/, '').replace(/([a-z])([A-Z])/g, '$1 $2') + ' '
    let input
    if (o.type === 'combo') {
      input = document.createElement('select')
      for (const v of o.vars) input.append(new Option(v, v, v === o.default, v === o.default))
    } else if (o.type === 'check') {
      input = document.createElement('input')
      input.type = 'checkbox'
      input.checked = o.default === 'true'
    } else {
      input = document.createElement('input')
      input.type = 'number'
      input.min = o.min
      input.max = o.max
      input.value = o.default
    }
    input.dataset.option = o.name
    input.dataset.type = o.type
    label.append(input)
    box.append(label)
  }
}

// ---- starting, resuming and loading games ----

let pending = null // { message, started }: the new game asked for
let resuming = false

function formMessage(extra = {}) {
  const form = $('new-game')
  const message = { type: 'new', variant: form.variant.value, color: form.color.value, options: {} }
  const [mode, a, b] = form.time.value.split(':')
  if (mode === 'move') message.movetime = Number(a)
  else message.clock = { base: Number(a) * 1000, inc: Number(b) * 1000 }
  const fen = form.fen.value.trim()
  if (fen) message.fen = fen
  for (const input of $('engine-options').querySelectorAll('[data-option]')) {
    message.options[input.dataset.option] = input.dataset.type === 'check' ? String(input.checked) : input.value
  }
  const level = form.level.value
  message.options.UCI_LimitStrength = String(level !== 'full')
  if (level !== 'full') message.options.UCI_Elo = level
  return { ...message, ...extra }
}

function startGame(message, startedAt = null) {
  pending = { message, started: startedAt }
  $('form-error').textContent = ''
  send(message)
}

function gameRunning() {
  return game && !game.result && !game.ended && game.moves.length > 0
}

$('new-game').addEventListener('submit', e => {
  e.preventDefault()
  if (gameRunning() && !confirm('Start a new game? The game being played is given up.')) return
  startGame(formMessage())
})

// The game as it stood, with its clocks, from the tab's storage.
function resume() {
  let kept = null
  try {
    kept = JSON.parse(sessionStorage.getItem(STORE) || 'null')
  } catch {}
  if (!kept || !kept.message) return
  const clock = kept.clock ? { ...kept.clock } : undefined
  if (clock && kept.running && !kept.result) clock[kept.running] = Math.max(0, clock[kept.running] - (Date.now() - kept.savedAt))
  resuming = true
  startGame({ ...kept.message, moves: kept.moves, resume: { clock, result: kept.result } }, kept.started)
}

function save() {
  if (!game || !settings || game.ended) return
  const { moves: _m, resume: _r, analyse: _a, ...message } = settings
  const clock = game.clock ? { w: game.clock.w, b: game.clock.b } : null
  if (clock && game.clock.running) clock[game.clock.running] = Math.max(0, clock[game.clock.running] - (Date.now() - clockSince))
  sessionStorage.setItem(STORE, JSON.stringify({ message, moves: game.moves.map(m => m.uci), clock,
    running: game.clock ? game.clock.running : null, result: game.result, started: started ? started.getTime() : Date.now(),
    savedAt: Date.now() }))
}
window.addEventListener('pagehide', save)

// A PGN from the box: its tags set the variant and start, its moves are checked by the engine,
// and the game opens in analysis.
function parsePgn(text) {
  const tags = {}
  for (const m of text.matchAll(/\[(\w+)\s+"((?:[^"\\]|\\.)*)"\]/g)) tags[m[1]] = m[2].replace(/\\(.)/g, '$1')
  let body = text.replace(/\[(\w+)\s+"((?:[^"\\]|\\.)*)"\]/g, ' ').replace(/\{[^}]*\}/g, ' ').replace(/;[^\n]*/g, ' ')
  // Variations, innermost first.
  for (let before = ''; before !== body;) {
    before = body
    body = body.replace(/\([^()]*\)/g, ' ')
  }
  const moves = body.split(/\s+/).map(w => w.replace(/^\d+\.+/, '')).filter(w => w && !/^(\$\d+|1-0|0-1|1\/2-1\/2|\*|\d+\.*)$/.test(w))
  return { tags, moves }
}

$('load-pgn').addEventListener('click', () => {
  const { tags, moves } = parsePgn($('pgn-text').value)
  if (!moves.length && !tags.FEN) {
    $('form-error').textContent = 'The box holds no PGN moves to load.'
    return
  }
  if (gameRunning() && !confirm('Load this game? The game being played is given up.')) return
  const variant = /knightmate/i.test(tags.Variant || '') ? 'knightmate' : 'normal'
  const message = formMessage({ variant, moves, analyse: true })
  delete message.fen
  if (tags.FEN) message.fen = tags.FEN
  startGame(message)
})

// ---- the buttons ----

$('takeback').addEventListener('click', () => send({ type: 'takeback' }))
$('resign').addEventListener('click', () => {
  if (confirm('Resign this game?')) send({ type: 'resign' })
})
$('draw').addEventListener('click', () => {
  $('status').textContent = `You offer a draw; ${engineName} considers it…`
  send({ type: 'draw' })
})
$('abort').addEventListener('click', () => send({ type: 'abort' }))
$('hint').addEventListener('click', () => {
  $('status').textContent = `${engineName} looks for a hint…`
  send({ type: 'hint' })
})
$('analyse').addEventListener('click', () => game && send({ type: 'analyse', on: !game.analysing, ply: shown }))
$('flip').addEventListener('click', () => board.flip())
$('pgn').addEventListener('click', downloadPgn)
$('copy-fen').addEventListener('click', () => copy(shownFen(), 'FEN'))
$('copy-pgn').addEventListener('click', () => copy(pgnText(), 'PGN'))

// Copies into the box (where it can be read and selected by hand too) and to the clipboard.
async function copy(text, what) {
  if (!text) return
  const box = $('pgn-text')
  box.value = text
  let copied = false
  try {
    await navigator.clipboard.writeText(text)
    copied = true
  } catch {
    box.select()
    try {
      copied = document.execCommand('copy')
    } catch {}
  }
  $('viewing').textContent = copied ? `${what} copied` : `${what} is in the box below; copy it from there`
}

// ---- stepping through the game ----

function step(ply) {
  if (!game) return
  const target = Math.max(0, Math.min(game.moves.length, ply))
  if (target === shown) return
  shown = target
  viewLegal = []
  hint = null
  if (game.analysing) $('analysis-lines').replaceChildren()
  bestArrow = null
  show()
  if (game.analysing || (shown < game.moves.length && !game.thinking)) send({ type: 'view', ply: shown })
}

$('nav-first').addEventListener('click', () => step(0))
$('nav-back').addEventListener('click', () => step(shown - 1))
$('nav-forward').addEventListener('click', () => step(shown + 1))
$('nav-last').addEventListener('click', () => step(game ? game.moves.length : 0))
document.addEventListener('keydown', e => {
  if (e.target.closest('input, select, textarea, dialog') || e.altKey || e.ctrlKey || e.metaKey) return
  const to = { ArrowLeft: shown - 1, ArrowRight: shown + 1, Home: 0, End: game ? game.moves.length : 0 }[e.key]
  if (to === undefined || !game) return
  e.preventDefault()
  step(to)
})
$('moves').addEventListener('click', e => {
  const span = e.target.closest('[data-ply]')
  if (span) step(Number(span.dataset.ply))
})

function shownFen() {
  if (!game) return ''
  return shown === 0 ? game.initialFen : game.moves[shown - 1].fen || game.fen
}

// ---- drawing the state ----

function sideName(side) {
  return side === 'w' ? 'White' : 'Black'
}

function show() {
  const m = game
  const knightmate = m.variant === 'knightmate'
  const latest = shown === m.moves.length
  const fen = latest ? m.fen : shownFen()
  const mover = fen.split(' ')[1]
  let checkSquare = null
  if (latest && (m.status === 'check' || m.status === 'checkmate')) {
    checkSquare = findPiece(fen, mover === 'w' ? 'K' : 'k')
  }
  const legal = latest ? m.legal : viewLegal
  const mayMove = legal.length > 0 && (m.analysing || m.human === mover)
  board.arrows = arrows()
  board.set({ fen, legal, lastMove: shown > 0 ? m.moves[shown - 1].uci : null, checkSquare, knightmate,
    mover: mayMove ? mover : null, animate: latest ? m.engineMoved || null : null })
  document.body.dataset.variant = m.variant
  document.body.classList.toggle('analysing', m.analysing)
  $('analyse').classList.toggle('on', m.analysing)
  $('analyse').textContent = m.analysing ? 'Stop analysis' : 'Analyse'
  $('analysis-lines').hidden = !m.analysing
  $('legend').hidden = !knightmate
  let text
  if (m.result) text = `Game over: ${m.result.result}, ${m.result.reason}.`
  else if (m.analysing) text = `Analysis: ${sideName(mover)} to move; you may move either side.`
  else if (m.thinking) text = `${engineName} is thinking…`
  else text = `${sideName(m.fen.split(' ')[1])} to move${m.status === 'check' ? ', in check' : ''}. Your move.`
  if (m.result && m.analysing) text += ' Analysis: you may move either side.'
  $('status').textContent = text
  $('viewing').textContent = latest ? '' : `Showing the position after ${shown ? moveName(shown - 1) : 'the start'}` +
    (viewLegal.length ? '; a move here starts a new line from it.' : '; → and End return to the game.')
  document.body.dataset.phase = m.result ? 'over' : m.analysing ? 'analysis' : m.thinking ? 'thinking' : 'your-move'
  document.body.dataset.shown = shown
  const over = !!m.result || !!m.ended
  $('resign').disabled = $('draw').disabled = over || m.analysing
  $('abort').disabled = over
  $('hint').disabled = over || m.thinking || m.analysing
  $('takeback').disabled = !!m.ended
  showMoves(m)
  showClocks(m)
}

function moveName(i) {
  const first = (game.startFen || 'x w').split(' ')[1] === 'b' ? 1 : 0
  const number0 = game.startFen ? Number(game.startFen.split(' ')[5] || 1) : 1
  const ply = i + first
  return `${number0 + Math.floor(ply / 2)}${ply % 2 ? '…' : '.'} ${game.moves[i].san}`
}

function arrows() {
  const list = []
  if (bestArrow && game && game.analysing) list.push({ move: bestArrow, kind: 'best' })
  if (hint && shown === (game ? game.moves.length : 0)) list.push({ move: hint, kind: 'hint' })
  return list
}

function drawArrows() {
  board.setArrows(arrows())
}

function showAnalysis(lines) {
  const list = $('analysis-lines')
  list.replaceChildren()
  for (const l of lines) {
    const li = document.createElement('li')
    li.textContent = `${scoreText(l.score)}  d${l.depth}  ${l.pv}`
    list.append(li)
  }
  bestArrow = lines.length ? lines[0].move : null
  showBar(lines.length ? lines[0].score : null)
  drawArrows()
}

// The bar: White's share grows with White's score; a mate fills it.
function showBar(score) {
  let share = 0.5
  let text = ''
  if (score) {
    share = score.kind === 'mate' ? (score.value > 0 ? 1 : 0) : 0.5 + 0.5 * Math.tanh(score.value / 400)
    text = score.kind === 'mate' ? `M${Math.abs(score.value)}` : ((score.value >= 0 ? '+' : '') + (score.value / 100).toFixed(1))
  }
  const fill = $('evalbar-fill')
  fill.style.height = `${Math.round(share * 100)}%`
  $('evalbar-text').textContent = text
  $('evalbar').dataset.score = score ? `${score.kind} ${score.value}` : ''
  $('evalbar').setAttribute('aria-label', `evaluation ${text || 'none'}`)
  // Turned with the board: White's share from White's edge.
  fill.style.top = board.flipped ? '0' : ''
  fill.style.bottom = board.flipped ? '' : '0'
}

function findPiece(fen, letter) {
  const rows = fen.split(' ')[0].split('/')
  for (let i = 0; i < 8; i++) {
    let f = 0
    for (const c of rows[i]) {
      if (/\d/.test(c)) f += Number(c)
      else if (c === letter) return 'abcdefgh'[f] + (8 - i)
      else f++
    }
  }
  return null
}

function showMoves(m) {
  const list = $('moves')
  list.replaceChildren()
  const first = (m.startFen || 'x w').split(' ')[1] === 'b' ? 1 : 0
  const number0 = m.startFen ? Number(m.startFen.split(' ')[5] || 1) : 1
  let li = null
  let current = null
  m.moves.forEach((move, i) => {
    const ply = i + first
    if (!li || ply % 2 === 0) {
      li = document.createElement('li')
      li.value = number0 + Math.floor(ply / 2)
      if (ply % 2 === 1) li.append(Object.assign(document.createElement('span'), { textContent: '…', className: 'move' }))
      list.append(li)
    }
    const span = document.createElement('span')
    span.className = 'move'
    span.textContent = move.san
    span.dataset.ply = i + 1
    if (i === m.moves.length - 1) span.classList.add('latest')
    if (i + 1 === shown) {
      span.classList.add('shown')
      current = li
    }
    li.append(span)
  })
  if (current) current.scrollIntoView({ block: 'nearest' })
}

let clockTimer = null
let clockSince = Date.now()
function showClocks(m) {
  clearInterval(clockTimer)
  const top = $('clock-top'), bottom = $('clock-bottom')
  top.hidden = bottom.hidden = !m.clock
  if (!m.clock) return
  const since = (clockSince = Date.now())
  const draw = () => {
    const left = side => {
      let ms = m.clock[side]
      if (m.clock.running === side) ms -= Date.now() - since
      ms = Math.max(0, ms)
      const s = Math.ceil(ms / 1000)
      return `${sideName(side)} ${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`
    }
    const lower = board.flipped ? 'b' : 'w', upper = lower === 'w' ? 'b' : 'w'
    bottom.textContent = left(lower)
    top.textContent = left(upper)
    bottom.classList.toggle('running', m.clock.running === lower)
    top.classList.toggle('running', m.clock.running === upper)
  }
  draw()
  if (m.clock.running) clockTimer = setInterval(draw, 250)
}

// A move on the board; several legal moves between the same squares are the promotions, and
// the person picks the piece. From an earlier position it starts a new line, once confirmed.
function chooseMove(moves) {
  const play = move => {
    if (shown < game.moves.length) {
      if (!confirm('Play this move here? The moves after this position are dropped.')) return board.draw()
      return send({ type: 'move', move, ply: shown })
    }
    send({ type: 'move', move })
  }
  if (moves.length === 1) return play(moves[0])
  const dialog = $('promotion')
  const box = $('promotion-choices')
  box.replaceChildren()
  const white = shownFen().split(' ')[1] === 'w'
  const knightmate = game.variant === 'knightmate'
  const names = { q: 'queen', r: 'rook', b: 'bishop', n: 'knight', m: 'commoner' }
  for (const move of moves) {
    const letter = move[4]
    const button = document.createElement('button')
    button.type = 'button'
    button.dataset.promotion = letter
    button.title = `${names[letter]} (${letter.toUpperCase()})`
    button.setAttribute('aria-label', names[letter])
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg')
    svg.setAttribute('viewBox', '0 0 100 100')
    svg.append(pieceSvg(white ? letter.toUpperCase() : letter, knightmate))
    button.append(svg)
    button.addEventListener('click', () => {
      dialog.close()
      play(move)
    })
    box.append(button)
  }
  // Any key at all: a piece's letter picks it, the rest do nothing.
  dialog.onkeydown = e => {
    const b = [...box.children].find(c => c.dataset.promotion === e.key.toLowerCase())
    if (b) b.click()
  }
  dialog.onclose = () => board.draw()
  dialog.showModal()
  box.firstChild.focus()
}

// ---- PGN ----

function pgnText() {
  if (!game) return ''
  const d = started || new Date()
  const date = `${d.getFullYear()}.${String(d.getMonth() + 1).padStart(2, '0')}.${String(d.getDate()).padStart(2, '0')}`
  const result = game.result ? game.result.result : '*'
  const you = 'You'
  const tags = [
    ['Event', 'Casual game'],
    ['Site', 'Tarvok web board'],
    ['Date', date],
    ['Round', '-'],
    ['White', game.human === 'w' ? you : engineName],
    ['Black', game.human === 'b' ? you : engineName],
    ['Result', result],
  ]
  if (game.variant === 'knightmate') tags.push(['Variant', 'knightmate'])
  if (game.startFen) tags.push(['SetUp', '1'], ['FEN', game.startFen])
  // A fixed time per move is one move in that many seconds, again and again.
  const s = settings || {}
  if (s.clock) tags.push(['TimeControl', `${s.clock.base / 1000}+${s.clock.inc / 1000}`])
  else if (s.movetime) tags.push(['TimeControl', `1/${s.movetime / 1000}`])
  if (game.result) tags.push(['Termination', game.result.termination])
  let out = tags.map(([k, v]) => `[${k} "${v.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"]`).join('\n') + '\n\n'
  const first = game.startFen && game.startFen.split(' ')[1] === 'b' ? 1 : 0
  const number0 = game.startFen ? Number(game.startFen.split(' ')[5] || 1) : 1
  const words = []
  game.moves.forEach((m, i) => {
    const ply = i + first
    if (ply % 2 === 0) words.push(`${number0 + ply / 2}.`)
    else if (i === 0) words.push(`${number0 + (ply - 1) / 2}...`)
    words.push(m.san)
  })
  if (game.result) words.push(`{${game.result.reason.replace(/[{}]/g, '')}}`)
  words.push(result)
  let line = ''
  for (const w of words) {
    if (line && line.length + 1 + w.length > 79) {
      out += line + '\n'
      line = w
    } else line = line ? `${line} ${w}` : w
  }
  return out + line + '\n'
}

function downloadPgn() {
  if (!game) return
  const blob = new Blob([pgnText()], { type: 'application/x-chess-pgn' })
  const a = document.createElement('a')
  a.href = URL.createObjectURL(blob)
  a.download = `tarvok-${game.variant}.pgn`
  document.body.append(a)
  a.click()
  a.remove()
  setTimeout(() => URL.revokeObjectURL(a.href), 1000)
}

// The legend's pieces.
for (const [id, letter] of [['legend-king', 'K'], ['legend-commoner', 'M']]) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg')
  svg.setAttribute('viewBox', '0 0 100 100')
  svg.append(pieceSvg(letter, true))
  $(id).replaceChildren(svg)
}

connect()
