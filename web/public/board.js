// The board: an SVG drawn from a FEN placement, moved on by drag, by click and by keyboard. It
// knows no rules: the moves it accepts are the legal list the engine gave, in coordinates.
const NS = 'http://www.w3.org/2000/svg'
const FILES = 'abcdefgh'

// Filled silhouette and outline of each chess glyph.
const GLYPHS = { k: ['\u265A', '\u2654'], q: ['\u265B', '\u2655'], r: ['\u265C', '\u2656'],
  b: ['\u265D', '\u2657'], n: ['\u265E', '\u2658'], p: ['\u265F', '\u2659'] }

function el(name, attrs = {}, parent = null) {
  const e = document.createElementNS(NS, name)
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v)
  if (parent) parent.appendChild(e)
  return e
}

function glyph(g, char, white) {
  const [solid, outline] = GLYPHS[char]
  const t = el('text', { x: 50, y: 54, class: white ? 'silhouette white' : 'silhouette black' }, g)
  t.textContent = solid + '\uFE0E'
  if (white) {
    const o = el('text', { x: 50, y: 54, class: 'outline' }, g)
    o.textContent = outline + '\uFE0E'
  }
}

// A piece in a 100 by 100 box. In Knightmate the royal piece is a knight under a crown and the
// commoner a bust with a collar, which no chess set has.
export function pieceSvg(letter, knightmate) {
  const white = letter === letter.toUpperCase()
  const kind = letter.toLowerCase()
  const g = el('g', { class: 'piece' })
  const title = el('title', {}, g)
  const names = { k: 'king', q: 'queen', r: 'rook', b: 'bishop', n: 'knight', p: 'pawn', m: 'commoner' }
  title.textContent = `${white ? 'white' : 'black'} ${names[kind]}`
  if (knightmate && kind === 'k') {
    title.textContent = `${white ? 'white' : 'black'} king (moves like a knight)`
    const inner = el('g', { transform: 'translate(5 11) scale(0.9)' }, g)
    glyph(inner, 'n', white)
    el('path', { class: 'crown', d: 'M28 24 L24 6 L37 15 L50 2 L63 15 L76 6 L72 24 Z' }, g)
    el('circle', { class: 'crown-jewel', cx: 50, cy: 17, r: 3.5 }, g)
  } else if (knightmate && kind === 'm') {
    title.textContent = `${white ? 'white' : 'black'} commoner (steps like a king, not royal)`
    const cls = white ? 'man white' : 'man black'
    el('path', { class: cls, d: 'M17 88 C17 62 30 52 50 52 C70 52 83 62 83 88 Z' }, g)
    el('path', { class: `${cls} collar`, d: 'M36 55 L50 68 L64 55' }, g)
    el('circle', { class: cls, cx: 50, cy: 33, r: 16 }, g)
    el('rect', { class: cls, x: 12, y: 84, width: 76, height: 8, rx: 3 }, g)
  } else {
    glyph(g, kind, white)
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
    this.svg = el('svg', { viewBox: '0 0 800 800', class: 'board-svg' })
    container.appendChild(this.svg)
    this.layers = {}
    for (const name of ['squares', 'marks', 'pieces', 'hints', 'drag']) this.layers[name] = el('g', { class: name }, this.svg)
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
    const { squares, marks, pieces, hints } = this.layers
    for (const layer of [squares, marks, pieces, hints]) layer.replaceChildren()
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
    if (document.activeElement === this.container) mark(this.cursor, 'cursor')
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

  key(e) {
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
