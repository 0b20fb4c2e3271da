// The page: settings, the board, the engine's thinking, the move list and the game's PGN. Every
// rule comes from the server, which has it from the engine.
import { Board, pieceSvg } from './board.js'

const $ = id => document.getElementById(id)
let socket = null
let game = null // the latest state from the server
let engineName = 'Tarvok'
let started = null // when the game began, for the PGN

const board = new Board($('board'), { onMove: chooseMove })
$('board').addEventListener('focus', () => board.draw())
$('board').addEventListener('blur', () => board.draw())
board.set({ fen: 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -', legal: [] })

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
  } else if (m.type === 'state') {
    if (m.newGame) {
      started = new Date()
      document.body.dataset.games = Number(document.body.dataset.games || 0) + 1
      $('form-error').textContent = ''
      $('thinking').textContent = ''
      // The person's colour at the bottom.
      if (board.flipped !== (m.human === 'b')) board.flipped = m.human === 'b'
    }
    game = m
    show(m)
  } else if (m.type === 'thinking') {
    const score = m.score.kind === 'mate' ? `#${m.score.value}` : (m.score.value >= 0 ? '+' : '') + (m.score.value / 100).toFixed(2)
    $('thinking').textContent = `depth ${m.depth}  ${score}  ${m.pv}`
  } else if (m.type === 'error') {
    if (['fen', 'busy', 'new'].includes(m.kind) || !game) $('form-error').textContent = m.message
    else $('status').textContent = m.message
    document.body.dataset.lastError = m.kind || 'other'
  }
}

// The engine's settings, as its uci lists them.
function showOptions(options) {
  const box = $('engine-options')
  box.replaceChildren()
  for (const o of options) {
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

$('new-game').addEventListener('submit', e => {
  e.preventDefault()
  const form = e.target
  const message = { type: 'new', variant: form.variant.value, color: form.color.value, options: {} }
  const [mode, a, b] = form.time.value.split(':')
  if (mode === 'move') message.movetime = Number(a)
  else message.clock = { base: Number(a) * 1000, inc: Number(b) * 1000 }
  const fen = form.fen.value.trim()
  if (fen) message.fen = fen
  for (const input of $('engine-options').querySelectorAll('[data-option]')) {
    message.options[input.dataset.option] = input.dataset.type === 'check' ? String(input.checked) : input.value
  }
  $('form-error').textContent = ''
  send(message)
})

$('takeback').addEventListener('click', () => send({ type: 'takeback' }))
$('flip').addEventListener('click', () => board.flip())
$('pgn').addEventListener('click', downloadPgn)

function sideName(side) {
  return side === 'w' ? 'White' : 'Black'
}

function show(m) {
  const knightmate = m.variant === 'knightmate'
  const mover = m.fen.split(' ')[1]
  let checkSquare = null
  if (m.status === 'check' || m.status === 'checkmate') {
    checkSquare = findPiece(m.fen, mover === 'w' ? 'K' : 'k')
  }
  board.set({ fen: m.fen, legal: m.legal, lastMove: m.lastMove, checkSquare, knightmate,
    mover: m.human === mover ? mover : null, animate: m.engineMoved || null })
  document.body.dataset.variant = m.variant
  $('legend').hidden = !knightmate
  let text
  if (m.result) text = `Game over: ${m.result.result}, ${m.result.reason}.`
  else if (m.thinking) text = `${engineName} is thinking…`
  else text = `${sideName(mover)} to move${m.status === 'check' ? ', in check' : ''}. Your move.`
  $('status').textContent = text
  document.body.dataset.phase = m.result ? 'over' : m.thinking ? 'thinking' : 'your-move'
  showMoves(m)
  showClocks(m)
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
    if (i === m.moves.length - 1) span.classList.add('latest')
    li.append(span)
  })
  if (li) li.scrollIntoView({ block: 'nearest' })
}

let clockTimer = null
function showClocks(m) {
  clearInterval(clockTimer)
  const top = $('clock-top'), bottom = $('clock-bottom')
  top.hidden = bottom.hidden = !m.clock
  if (!m.clock) return
  const since = Date.now()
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

// Several legal moves between the same squares are the promotions: the person picks the piece.
function chooseMove(moves, from, to) {
  if (moves.length === 1) return send({ type: 'move', move: moves[0] })
  const dialog = $('promotion')
  const box = $('promotion-choices')
  box.replaceChildren()
  const white = game.fen.split(' ')[1] === 'w'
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
      send({ type: 'move', move })
    })
    box.append(button)
  }
  dialog.onkeydown = e => {
    const b = box.querySelector(`[data-promotion="${e.key.toLowerCase()}"]`)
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
