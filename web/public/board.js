// The board: an SVG drawn from a FEN placement, moved on by drag, by click and by keyboard. It
// knows no rules: the moves it accepts are the legal list the engine gave, in coordinates.
const NS = 'http://www.w3.org/2000/svg'
const FILES = 'abcdefgh'

// The pieces, drawn for this board in one style: a body on a plinth, white or black, with the
// same outline and detail lines. Each is a list of [kind, attributes]: 'body' shapes are filled
// with the piece's colour, 'line' shapes are details in the contrasting colour, 'gold' is the
// crown of Knightmate's royal piece.
const PLINTH = ['body', { d: 'M22 90 H78 V85 Q78 80 73 80 H27 Q22 80 22 85 Z' }]
const KNIGHT = [
  ['body', { d: 'M32 80 C32 68 40 60 47 55 C40 55 33 58 28 57 C22 55 21 48 25 44 L42 28 C44 21 49 16 54 13 ' +
    'L56 19 C67 23 75 36 73 57 C72 67 69 74 68 80 Z' }],
  ['line', { d: 'M56 20 C64 28 68 42 66 60' }],
  ['dot', { cx: 46, cy: 32, r: 3 }],
  PLINTH,
]
const KING_BODY = ['body', { d: 'M30 80 C27 66 24 54 31 46 C37 39 46 42 50 49 C54 42 63 39 69 46 C76 54 73 66 70 80 Z' }]
const SHAPES = {
  p: [
    ['body', { d: 'M35 80 C35 66 41 58 45 52 H55 C59 58 65 66 65 80 Z' }],
    ['body', { d: 'M39 53 H61 V47 H39 Z' }],
    ['body', { d: 'M50 22 A12 12 0 1 1 49.9 22 Z' }],
    PLINTH,
  ],
  r: [
    ['body', { d: 'M32 80 L35 45 H65 L68 80 Z' }],
    ['body', { d: 'M28 45 V22 H38 V29 H45 V22 H55 V29 H62 V22 H72 V45 Z' }],
    ['line', { d: 'M35 50 H65 M34 70 H66' }],
    PLINTH,
  ],
  n: KNIGHT,
  b: [
    ['body', { d: 'M37 80 C37 67 41 61 44 57 H56 C59 61 63 67 63 80 Z' }],
    ['body', { d: 'M50 15 C35 29 33 45 42 56 H58 C67 45 65 29 50 15 Z' }],
    ['body', { d: 'M50 5 A5 5 0 1 1 49.9 5 Z' }],
    ['line', { d: 'M55 27 L45 40 M43 57 H57' }],
    PLINTH,
  ],
  q: [
    ['body', { d: 'M30 80 L21 36 L33 56 L36 28 L43 52 L50 23 L57 52 L64 28 L67 56 L79 36 L70 80 Z' }],
    ...[[21, 31], [36, 23], [50, 18], [64, 23], [79, 31]].map(([x, y]) => ['body', { d: `M${x} ${y - 5} A5 5 0 1 1 ${x - 0.1} ${y - 5} Z` }]),
    ['line', { d: 'M31 70 H69' }],
    PLINTH,
  ],
  k: [
    KING_BODY,
    ['body', { d: 'M46 12 H54 V20 H62 V28 H54 V44 H46 V28 H38 V20 H46 Z' }],
    ['line', { d: 'M31 70 H69' }],
    PLINTH,
  ],
  // Knightmate: the royal piece is the knight under a crown; the commoner, which steps like a
  // king and may be taken, is the king's body without the cross.
  royal: [
    ...KNIGHT,
    ['gold', { d: 'M44 17 L42 4 L50 10 L56 1 L61 10 L69 5 L66 18 Z' }],
  ],
  m: [
    KING_BODY,
    ['body', { d: 'M50 22 A11 11 0 1 1 49.9 22 Z' }],
    ['line', { d: 'M31 70 H69' }],
    PLINTH,
  ],
}

function el(name, attrs = {}, parent = null) {
  const e = document.createElementNS(NS, name)
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v)
  if (parent) parent.appendChild(e)
  return e
}

// A piece in a 100 by 100 box. In Knightmate the king's letter is the royal knight and the
// knight's the commoner (the engine writes M for it).
export function pieceSvg(letter, knightmate) {
  const white = letter === letter.toUpperCase()
  let kind = letter.toLowerCase()
  if (knightmate && kind === 'n') kind = 'm'
  const g = el('g', { class: `piece ${white ? 'white' : 'black'}`, 'data-kind': kind })
  const title = el('title', {}, g)
  const names = { k: 'king', q: 'queen', r: 'rook', b: 'bishop', n: 'knight', p: 'pawn', m: 'commoner' }
  title.textContent = `${white ? 'white' : 'black'} ${names[kind]}`
  let shape = SHAPES[kind]
  if (knightmate && kind === 'k') {
    title.textContent = `${white ? 'white' : 'black'} king (moves like a knight)`
    shape = SHAPES.royal
  } else if (kind === 'm') {
    title.textContent = `${white ? 'white' : 'black'} commoner (steps like a king, not royal)`
  }
  for (const [part, attrs] of shape) {
    if (part === 'dot') el('circle', { ...attrs, class: 'detail-dot' }, g)
    else el('path', { ...attrs, class: part === 'line' ? 'detail' : part === 'gold' ? 'crown' : 'body' }, g)
  }
  return g
}

export class Board {
  constructor(container, { onMove }) {
    this.container = container
    this.onMove = onMove
    this.flipped = false
    this.pieces = new Map() // square -> letter
    this.legal = []
    this.knightmate = false
    this.selected = null
    this.cursor = 'e2'
    this.drag = null
    this.arrows = [] // [{ move, kind }]: the best move of an analysis, a hint
    this.keyboard = false // the cursor shows while the board is used by keys
    this.svg = el('svg', { viewBox: '0 0 800 800', class: 'board-svg' })
    container.appendChild(this.svg)
    this.layers = {}
    for (const name of ['squares', 'marks', 'pieces', 'hints', 'arrows', 'drag']) this.layers[name] = el('g', { class: name }, this.svg)
    this.svg.addEventListener('pointerdown', e => this.pointerDown(e))
    this.svg.addEventListener('pointermove', e => this.pointerMove(e))
    this.svg.addEventListener('pointerup', e => this.pointerUp(e))
    this.svg.addEventListener('pointercancel', () => this.cancelDrag())
    container.addEventListener('keydown', e => this.key(e))
  }

  // x, y of a square's corner in board units, as the board is turned.
  corner(square) {
    const f = FILES.indexOf(square[0]), r = Number(square[1]) - 1
    return this.flipped ? [(7 - f) * 100, r * 100] : [f * 100, (7 - r) * 100]
  }

  squareAt(event) {
    const box = this.svg.getBoundingClientRect()
    const x = Math.floor(((event.clientX - box.left) / box.width) * 8)
    const y = Math.floor(((event.clientY - box.top) / box.height) * 8)
    if (x < 0 || x > 7 || y < 0 || y > 7) return null
    return this.flipped ? FILES[7 - x] + (y + 1) : FILES[x] + (8 - y)
  }

  // state: { fen, legal (coordinates), lastMove, check square, mover ('w'/'b'), may move, animate }
  set(state) {
    this.knightmate = state.knightmate
    this.legal = state.legal
    this.lastMove = state.lastMove
    this.checkSquare = state.checkSquare
    this.mover = state.mover
    const previous = this.pieces
    this.pieces = new Map()
    const rows = state.fen.split(' ')[0].split('/')
    rows.forEach((row, i) => {
      let f = 0
      for (const c of row) {
        if (/\d/.test(c)) f += Number(c)
        else this.pieces.set(FILES[f++] + (8 - i), c)
      }
    })
    if (this.selected && !this.destinations(this.selected).length) this.selected = null
    this.draw(state.animate && previous.size ? state.animate : null)
  }

  destinations(from) {
    return this.legal.filter(m => m.startsWith(from)).map(m => m.slice(2, 4))
  }

  draw(animate = null) {
    const { squares, marks, pieces, hints, arrows } = this.layers
    for (const layer of [squares, marks, pieces, hints, arrows]) layer.replaceChildren()
    for (let f = 0; f < 8; f++) {
      for (let r = 1; r <= 8; r++) {
        const sq = FILES[f] + r
        const [x, y] = this.corner(sq)
        el('rect', { x, y, width: 100, height: 100, class: (f + r) % 2 ? 'light' : 'dark', 'data-square': sq }, squares)
      }
    }
    // Coordinates along the lower and left edges.
    for (let i = 0; i < 8; i++) {
      const file = this.flipped ? FILES[7 - i] : FILES[i]
      const rank = this.flipped ? i + 1 : 8 - i
      el('text', { x: i * 100 + 94, y: 794, class: 'coord file' }, squares).textContent = file
      el('text', { x: 4, y: i * 100 + 16, class: 'coord rank' }, squares).textContent = rank
    }
    const mark = (sq, cls) => {
      const [x, y] = this.corner(sq)
      el('rect', { x, y, width: 100, height: 100, class: cls }, marks)
    }
    if (this.lastMove) {
      mark(this.lastMove.slice(0, 2), 'last-move')
      mark(this.lastMove.slice(2, 4), 'last-move')
    }
    if (this.checkSquare) mark(this.checkSquare, 'check')
    if (this.selected) mark(this.selected, 'selected')
    if (document.activeElement === this.container && this.keyboard) mark(this.cursor, 'cursor')
    for (const [sq, letter] of this.pieces) {
      if (this.drag && this.drag.moved && sq === this.drag.from) continue
      const [x, y] = this.corner(sq)
      const g = pieceSvg(letter, this.knightmate)
      g.setAttribute('data-piece', sq)
      g.setAttribute('transform', `translate(${x} ${y})`)
      pieces.appendChild(g)
      if (animate && animate.slice(2, 4) === sq) {
        // The engine's move slides from its square (a CSS transform stands in for the attribute).
        const [fx, fy] = this.corner(animate.slice(0, 2))
        g.style.transform = `translate(${fx}px, ${fy}px)`
        g.getBoundingClientRect()
        requestAnimationFrame(() => {
          g.style.transition = 'transform 0.3s ease-out'
          g.style.transform = `translate(${x}px, ${y}px)`
        })
      }
    }
    for (const { move, kind } of this.arrows) {
      const [fx, fy] = this.corner(move.slice(0, 2)), [tx, ty] = this.corner(move.slice(2, 4))
      const dx = tx - fx, dy = ty - fy, length = Math.hypot(dx, dy)
      const ux = dx / length, uy = dy / length
      // A shaft from the square's centre to the head, which ends at the target's centre.
      const [x1, y1, x2, y2] = [fx + 50 + ux * 18, fy + 50 + uy * 18, tx + 50 - ux * 30, ty + 50 - uy * 30]
      const arrow = el('g', { class: `arrow ${kind}`, 'data-arrow': move }, arrows)
      el('line', { x1, y1, x2, y2 }, arrow)
      const hx = tx + 50, hy = ty + 50
      el('polygon', { points: `${hx},${hy} ${x2 - uy * 22},${y2 + ux * 22} ${x2 + uy * 22},${y2 - ux * 22}` }, arrow)
    }
    if (this.selected) {
      for (const to of new Set(this.destinations(this.selected))) {
        const [x, y] = this.corner(to)
        el('circle', { cx: x + 50, cy: y + 50, r: this.pieces.has(to) ? 46 : 15,
          class: this.pieces.has(to) ? 'hint capture' : 'hint', 'data-hint': to }, hints)
      }
    }
  }

  mine(sq) {
    const p = this.pieces.get(sq)
    return p && this.mover && (p === p.toUpperCase() ? 'w' : 'b') === this.mover && this.destinations(sq).length > 0
  }

  // A move from the selected square to sq; the page asks for the promotion piece when several fit.
  tryMove(from, to) {
    const moves = this.legal.filter(m => m.startsWith(from + to))
    this.selected = null
    if (moves.length === 0) {
      this.draw()
      return false
    }
    this.onMove(moves, from, to)
    return true
  }

  pointerDown(e) {
    if (e.button !== 0) return
    const sq = this.squareAt(e)
    if (!sq) return
    e.preventDefault()
    this.keyboard = false
    this.container.focus({ preventScroll: true })
    if (this.selected && this.selected !== sq && this.destinations(this.selected).includes(sq)) {
      this.tryMove(this.selected, sq)
      return
    }
    if (this.mine(sq)) {
      this.drag = { from: sq, moved: false, x: e.clientX, y: e.clientY, wasSelected: this.selected === sq }
      this.selected = sq
      this.cursor = sq
      this.svg.setPointerCapture(e.pointerId)
      this.draw()
    } else {
      this.selected = null
      this.draw()
    }
  }

  pointerMove(e) {
    const d = this.drag
    if (!d) return
    if (!d.moved && Math.hypot(e.clientX - d.x, e.clientY - d.y) < 6) return
    const box = this.svg.getBoundingClientRect()
    const x = ((e.clientX - box.left) / box.width) * 800 - 50
    const y = ((e.clientY - box.top) / box.height) * 800 - 50
    if (!d.moved) {
      d.moved = true
      this.draw()
      d.g = pieceSvg(this.pieces.get(d.from), this.knightmate)
      d.g.classList.add('dragging')
      this.layers.drag.appendChild(d.g)
    }
    d.g.setAttribute('transform', `translate(${x} ${y})`)
  }

  pointerUp(e) {
    const d = this.drag
    if (!d) return
    this.drag = null
    this.layers.drag.replaceChildren()
    const sq = this.squareAt(e)
    if (d.moved) {
      // A drop anywhere but a legal square puts the piece back where it stood.
      if (!sq || sq === d.from || !this.tryMove(d.from, sq)) {
        this.selected = null
        this.draw()
      }
    } else if (d.wasSelected) {
      this.selected = null
      this.draw()
    }
  }

  cancelDrag() {
    this.drag = null
    this.layers.drag.replaceChildren()
    this.draw()
  }

  setArrows(arrows) {
    this.arrows = arrows
    this.draw()
  }

  key(e) {
    if (!['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Enter', ' ', 'Escape'].includes(e.key)) return
    e.stopPropagation()
    this.keyboard = true
    const f = FILES.indexOf(this.cursor[0]), r = Number(this.cursor[1])
    const step = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, 1], ArrowDown: [0, -1] }[e.key]
    if (step) {
      const s = this.flipped ? -1 : 1
      const nf = Math.min(7, Math.max(0, f + step[0] * s)), nr = Math.min(8, Math.max(1, r + step[1] * s))
      this.cursor = FILES[nf] + nr
      this.draw()
      e.preventDefault()
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault()
      if (this.selected && this.destinations(this.selected).includes(this.cursor)) this.tryMove(this.selected, this.cursor)
      else if (this.mine(this.cursor)) this.selected = this.selected === this.cursor ? null : this.cursor
      else this.selected = null
      this.draw()
    } else if (e.key === 'Escape') {
      this.selected = null
      this.draw()
    }
  }

  flip() {
    this.flipped = !this.flipped
    this.draw()
  }
}
