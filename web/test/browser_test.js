#!/usr/bin/env node
// Tarvok web board in a real browser: Debian's Chromium, driven by puppeteer-core, plays a whole
// short game of each variant against the engine by clicks, drags and keys (a promotion to the
// commoner in Knightmate), takes back, drops a piece where it may not go, is refused a FEN,
// downloads the PGN for pgn-extract to read, and saves a screenshot. Exit status 1 on a fault.
//
// Chromium is $CHROMIUM, or chromium on PATH. Output goes to build/web-test.
'use strict'

const { execFileSync, spawnSync } = require('child_process')
const fs = require('fs')
const os = require('os')
const path = require('path')
const puppeteer = require('puppeteer-core')
const { ROOT, check, failed, startServer, children, until, sleep } = require('./support')

const OUT = path.join(ROOT, 'build', 'web-test')

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM
  for (const name of ['chromium', 'chromium-browser']) {
    const r = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' })
    if (r.status === 0 && r.stdout.trim()) return r.stdout.trim()
  }
  throw new Error('no chromium found (Debian: apt-get install chromium, or set CHROMIUM)')
}

function findPgnExtract() {
  return ['/usr/bin/pgn-extract', '/usr/games/pgn-extract'].find(p => fs.existsSync(p))
}

// ---- the page, as a person uses it ----

async function waitPhase(page, phase, ms = 20000) {
  await page.waitForFunction(p => document.body.dataset.phase === p, { timeout: ms }, phase)
}

// Starts a game and waits for it, unless it is to be refused.
async function newGame(page, { variant = 'normal', color = 'w', fen = '', time = 'move:500', refused = false } = {}) {
  const games = await page.$eval('body', b => Number(b.dataset.games || 0))
  await page.select('select[name=variant]', variant)
  await page.select('select[name=color]', color)
  await page.select('select[name=time]', time)
  await page.$eval('input[name=fen]', (e, v) => (e.value = v), fen)
  await page.click('#start')
  if (!refused) await page.waitForFunction(n => Number(document.body.dataset.games) > n, { timeout: 20000 }, games)
}

// A square's centre on the screen (the board redraws its squares, so no element is kept).
// Found and measured in one step: an analysis redraws the board many times a second.
function centre(page, square) {
  return page.evaluate(s => {
    const b = document.querySelector(`[data-square=${s}]`).getBoundingClientRect()
    return [b.x + b.width / 2, b.y + b.height / 2]
  }, square)
}

// A click at a point, the press and the release one after the other: the board moves on the
// press, and a move that asks first holds the press's answer until the dialog closes. mouse.click
// sends both at once, and when the release's answer comes first Puppeteer keeps the button pressed.
async function clickAt(page, x, y) {
  await page.mouse.move(x, y)
  await page.mouse.down()
  await page.mouse.up()
}

async function click(page, square) {
  const [x, y] = await centre(page, square)
  await clickAt(page, x, y)
}

// A drag with the mouse, in steps, from one square's centre to another's.
async function drag(page, from, to) {
  const [fx, fy] = await centre(page, from), [tx, ty] = await centre(page, to)
  await page.mouse.move(fx, fy)
  await page.mouse.down()
  await page.mouse.move((fx + tx) / 2, (fy + ty) / 2, { steps: 5 })
  await page.mouse.move(tx, ty, { steps: 5 })
  await page.mouse.up()
}

const pieceOn = (page, sq) => page.evaluate(s => !!document.querySelector(`#board [data-piece="${s}"]`), sq)
const moveList = page => page.$$eval('#moves .move', spans => spans.map(s => s.textContent))
const statusText = page => page.$eval('#status', e => e.textContent)

async function downloadPgn(page, dir, name) {
  const file = path.join(dir, name)
  fs.rmSync(file, { force: true })
  await page.click('#pgn')
  await until(() => fs.existsSync(file) && fs.statSync(file).size > 0, 10000)
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : ''
}

// ---- the games ----

// 1. Rh7 Kb8 (forced), taken back; a rook dropped where it may not go; 1. Rh7 by keys, Kb8,
// 2. Rh8# by a drag.
async function normalGame(page, downloads) {
  await newGame(page, { fen: 'k7/8/1K6/8/8/8/8/7R w - - 0 1' })
  await waitPhase(page, 'your-move')
  await click(page, 'h1')
  check(!(await page.$('#board .cursor')), 'a click leaves no keyboard cursor on the board')
  const hints = await page.$$eval('[data-hint]', hs => hs.map(h => h.dataset.hint).sort())
  check(hints.length === 14 && hints.includes('h8') && hints.includes('a1'),
    `the rook's destinations are shown (${hints.length})`)
  await click(page, 'h7')
  await page.waitForFunction(() => document.querySelectorAll('#moves .move').length === 2, { timeout: 20000 })
  await waitPhase(page, 'your-move')
  check(JSON.stringify(await moveList(page)) === '["Rh7","Kb8"]', `the move list is in SAN: ${await moveList(page)}`)
  check(await pieceOn(page, 'b8'), 'the engine’s reply is on the board')
  check(await page.$eval('[data-piece=b8]', g => g.style.transition.includes('transform')), 'and slid there')

  await page.click('#takeback')
  await page.waitForFunction(() => document.querySelectorAll('#moves .move').length === 0, { timeout: 10000 })
  check(await pieceOn(page, 'h1') && await pieceOn(page, 'a8'), 'take back restores the start')
  check(await page.$eval('#thinking', e => e.textContent) === '', 'and clears the engine’s line')

  await drag(page, 'h1', 'b2')
  await sleep(300)
  check(await pieceOn(page, 'h1') && !(await pieceOn(page, 'b2')) && (await moveList(page)).length === 0,
    'an illegal drop snaps back')

  await page.focus('#board')
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowDown', 'Enter']) await page.keyboard.press(key)
  for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowUp')
  check(!!(await page.$('#board .cursor')), 'the keys show their cursor')
  await page.keyboard.press('Enter')
  await page.waitForFunction(() => document.querySelectorAll('#moves .move').length === 2, { timeout: 20000 })
  await waitPhase(page, 'your-move')
  check(await pieceOn(page, 'h7'), 'a move by the keyboard')

  await drag(page, 'h7', 'h8')
  await waitPhase(page, 'over')
  const status = await statusText(page)
  check(/1-0, White mates/.test(status), `the mate is announced: ${status}`)
  check(await page.$eval('#board', b => !!b.querySelector('.check')), 'the mated king is marked')

  const pgn = await downloadPgn(page, downloads, 'tarvok-normal.pgn')
  fs.writeFileSync(path.join(OUT, 'normal.pgn'), pgn)
  check(/\[FEN "k7\/8\/1K6\/8\/8\/8\/8\/7R w - - 0 1"\]/.test(pgn) && /1\. Rh7 Kb8 2\. Rh8# \{White mates\} 1-0/.test(pgn) && /\[Termination "normal"\]/.test(pgn) &&
    !/Variant/.test(pgn), 'the PGN holds the set-up and the moves')
  const reader = findPgnExtract()
  if (!reader) {
    console.log('skipped: pgn-extract is not installed (Debian: apt-get install pgn-extract)')
  } else {
    const out = path.join(OUT, 'normal-extracted.pgn'), log = path.join(OUT, 'pgn-extract.log')
    execFileSync(reader, ['-s', '-o', out, '-l', log, path.join(OUT, 'normal.pgn')])
    const extracted = fs.readFileSync(out, 'utf8')
    check(/Rh7 Kb8 2\. Rh8# \{ ?White mates ?\} 1-0/.test(extracted) && fs.readFileSync(log, 'utf8').trim() === '',
      'pgn-extract reads the PGN without a complaint')
  }
}

// 1. a8=M, chosen in the promotion dialog, and the engine mates at once: the royal knight on h1
// cannot leave its corner.
async function knightmateGame(page, downloads) {
  await newGame(page, { variant: 'knightmate', fen: '7k/P7/3q4/8/8/6P1/5P2/7K w - - 0 1' })
  await waitPhase(page, 'your-move')
  check(await page.$eval('#legend', e => !e.hidden), 'the Knightmate pieces are explained')
  check(await page.$eval('[data-piece=h1] title', t => /king \(moves like a knight\)/.test(t.textContent)) &&
    await page.$eval('[data-piece=h1]', g => !!g.querySelector('.crown')), 'the royal knight wears a crown')
  await click(page, 'a7')
  await click(page, 'a8')
  await page.waitForSelector('#promotion[open]')
  const choices = await page.$$eval('#promotion-choices button', bs => bs.map(b => b.dataset.promotion).join(''))
  check(choices === 'qrbm', `Knightmate promotes to Q, R, B or M: ${choices}`)
  await page.click('#promotion-choices [data-promotion=m]')
  await waitPhase(page, 'over', 30000)
  const moves = await moveList(page)
  check(moves[0] === 'a8=M', `the promotion to the commoner is played: ${moves.join(' ')}`)
  check(await page.$eval('[data-piece=a8] title', t => /commoner/.test(t.textContent)), 'a commoner stands on a8')
  const status = await statusText(page)
  check(/0-1, Black mates/.test(status) && moves.length === 2 && moves[1].endsWith('#'), `the engine mates: ${status}`)
  const pgn = await downloadPgn(page, downloads, 'tarvok-knightmate.pgn')
  fs.writeFileSync(path.join(OUT, 'knightmate.pgn'), pgn)
  check(/\[Variant "knightmate"\]/.test(pgn) && /1\. a8=M Q\S+# \{Black mates\} 0-1/.test(pgn), 'the Knightmate PGN has its Variant tag and the moves')
}

async function refusals(page) {
  const cases = [
    ['8/8/8/8/8/8/8/8 w - - 0 1', 'each side needs exactly one king'],
    ['4k3/4R3/8/8/8/8/8/4K3 w - - 0 1', 'the side not to move is in check'],
    ['rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e4 0 1', 'bad en-passant square'],
    ['rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1', 'unknown character in the placement'],
  ]
  for (const [fen, reason] of cases) {
    await page.$eval('#form-error', e => (e.textContent = ''))
    await newGame(page, { fen, refused: true })
    await page.waitForFunction(() => document.querySelector('#form-error').textContent !== '', { timeout: 10000 })
    const shown = await page.$eval('#form-error', e => e.textContent)
    check(shown.includes(reason), `the engine's refusal of ${fen} is shown: ${shown}`)
  }
  // Normal chess offers the knight.
  await newGame(page, { fen: '4k3/P7/8/8/8/8/8/4K3 w - - 0 1' })
  await waitPhase(page, 'your-move')
  await click(page, 'a7')
  await click(page, 'a8')
  await page.waitForSelector('#promotion[open]')
  const choices = await page.$$eval('#promotion-choices button', bs => bs.map(b => b.dataset.promotion).join(''))
  check(choices === 'qrbn', `normal chess promotes to Q, R, B or N: ${choices}`)
  for (const key of ['"', "'", '\\', ']', 'x']) await page.keyboard.press(key)
  check(await page.$('#promotion[open]') !== null, 'keys that name no piece do nothing in the promotion dialog')
  await page.keyboard.press('Escape')
  await sleep(200)
  check((await moveList(page)).length === 0 && await pieceOn(page, 'a7'), 'a promotion not chosen plays nothing')
}

// The screenshot for the README: Knightmate from the start, a few moves in, a piece picked up.
async function screenshot(page) {
  await newGame(page, { variant: 'knightmate', time: 'move:1000' })
  await waitPhase(page, 'your-move')
  for (const candidates of [[['e2', 'e4']], [['d2', 'd4'], ['g2', 'g3'], ['a2', 'a3'], ['h2', 'h3']]]) {
    const before = (await moveList(page)).length
    // The first of the candidates the engine's reply left legal.
    for (const [from, to] of candidates) {
      await click(page, from)
      if ((await page.$$eval('[data-hint]', hs => hs.map(h => h.dataset.hint))).includes(to)) {
        await click(page, to)
        break
      }
      await click(page, from)
    }
    try {
      await page.waitForFunction(n => document.querySelectorAll('#moves .move').length === n + 2, { timeout: 20000 }, before)
      await waitPhase(page, 'your-move')
    } catch (err) {
      throw new Error(`no reply: moves ${await moveList(page)}, status ${await statusText(page)}`)
    }
  }
  const thinking = await page.$eval('#thinking', e => e.textContent)
  check(/^depth \d+ +[-+]\d+\.\d\d +[KQRBMa-h]/.test(thinking), `the engine's thinking is shown in SAN: ${thinking}`)
  await click(page, 'e1')
  await sleep(300)
  await page.screenshot({ path: path.join(OUT, 'board.png') })
  await click(page, 'e1')
}

const shownPly = page => page.$eval('body', b => Number(b.dataset.shown))
const waitMoves = (page, n, ms = 20000) =>
  page.waitForFunction(k => document.querySelectorAll('#moves [data-ply]').length === k, { timeout: ms }, n)
const boxText = page => page.$eval('#pgn-text', e => e.value)

// A click on a move of the list, found and measured in one step (the list is redrawn often). The
// analysis line above it is rewritten as the engine thinks and can still move it before the click
// lands; so a click that did not show the move is measured and made again.
async function clickMove(page, ply) {
  for (let attempt = 0; attempt < 5; attempt++) {
    const [x, y] = await page.evaluate(n => {
      const b = document.querySelector(`#moves [data-ply="${n}"]`).getBoundingClientRect()
      return [b.x + b.width / 2, b.y + b.height / 2]
    }, ply)
    await clickAt(page, x, y)
    if (await shownPly(page) === ply) return
    await sleep(100)
  }
}

// A move by two clicks, then the move list's new length.
async function play(page, from, to, length) {
  await click(page, from)
  await click(page, to)
  await waitMoves(page, length)
}

// The engine referees the draws by rule, in both variants: the fifty-move rule from the FEN's
// clock, material that cannot mate, and a threefold repetition (played for both sides in the
// analysis); the PGN gives the result and the reason.
async function drawRules(page) {
  const cases = [
    ['normal', '4k3/8/8/8/8/8/4P3/R3K3 w - - 99 80', ['a1', 'a2'], 'draw by the fifty-move rule'],
    ['normal', '4k3/8/8/8/8/8/3q4/4K3 w - - 0 1', ['e1', 'd2'], 'draw: neither side has the material to mate'],
    ['knightmate', '4k3/8/8/8/8/8/2q5/4K3 w - - 0 1', ['e1', 'c2'], 'draw: neither side has the material to mate'],
    ['knightmate', '4k3/8/8/8/8/8/4P3/R3K3 w - - 99 80', ['a1', 'a2'], 'draw by the fifty-move rule'],
  ]
  for (const [variant, fen, [from, to], reason] of cases) {
    await newGame(page, { variant, fen })
    await waitPhase(page, 'your-move')
    await click(page, from)
    await click(page, to)
    await waitPhase(page, 'over')
    const status = await statusText(page)
    await page.click('#copy-pgn')
    const pgn = await boxText(page)
    check(status.includes(`1/2-1/2, ${reason}`) && pgn.includes('[Result "1/2-1/2"]') && pgn.includes(`{${reason}}`) &&
      pgn.includes('[Termination "normal"]'), `${variant}: ${status}`)
  }
  // The royal pieces of Knightmate jump out and back; they would lose the castling rights, which
  // makes the position another, so the set-up has none.
  for (const [variant, fen] of [['normal', ''], ['knightmate', 'rmbqkbmr/pppppppp/8/8/8/8/PPPPPPPP/RMBQKBMR w - - 0 1']]) {
    await newGame(page, { variant, fen })
    await waitPhase(page, 'your-move')
    await page.click('#analyse')
    await page.waitForFunction(() => document.querySelectorAll('#analysis-lines li').length > 0, { timeout: 20000 })
    const [a, b, c, d] = variant === 'normal' ? ['g1', 'f3', 'g8', 'f6'] : ['e1', 'f3', 'e8', 'f6']
    const moves = [[a, b], [c, d], [b, a], [d, c]]
    for (let i = 0; i < 8; i++) await play(page, ...moves[i % 4], i + 1)
    await waitPhase(page, 'over')
    const status = await statusText(page)
    check(/1\/2-1\/2, draw by threefold repetition/.test(status), `${variant}: the third time the start stands: ${status}`)
    if (variant === 'knightmate') await page.screenshot({ path: path.join(OUT, 'draw.png') })
    await page.click('#analyse')
  }
}

// Resigning and aborting end the game with the result the PGN carries.
async function resignAndAbort(page) {
  await newGame(page, { color: 'b' })
  await waitMoves(page, 1)
  await waitPhase(page, 'your-move')
  await page.click('#resign')
  await waitPhase(page, 'over')
  await page.click('#copy-pgn')
  const pgn = await boxText(page)
  check(/1-0, Black resigns/.test(await statusText(page)) && pgn.includes('[Result "1-0"]') && pgn.includes('{Black resigns} 1-0'),
    `resigning: ${await statusText(page)}`)
  await newGame(page)
  await waitPhase(page, 'your-move')
  await page.click('#abort')
  await waitPhase(page, 'over')
  check(/\*, the game was aborted/.test(await statusText(page)), `aborting: ${await statusText(page)}`)
}

// A reload resumes the game with its clocks; another tab keeps a game of its own.
async function reload(browser, page, url) {
  await newGame(page, { time: 'clock:180:2' })
  await waitPhase(page, 'your-move')
  await play(page, 'e2', 'e4', 2)
  await waitPhase(page, 'your-move')
  const before = await moveList(page)
  await sleep(1200)
  const clock = await page.$eval('#clock-bottom', e => e.textContent)
  await page.reload()
  await page.waitForFunction(n => document.querySelectorAll('#moves [data-ply]').length === n, { timeout: 20000 }, 2)
  await waitPhase(page, 'your-move')
  const after = await moveList(page)
  const clockAfter = await page.$eval('#clock-bottom', e => e.textContent)
  const seconds = t => {
    const [m, s] = t.split(' ')[1].split(':').map(Number)
    return m * 60 + s
  }
  check(JSON.stringify(after) === JSON.stringify(before) && seconds(clockAfter) <= seconds(clock) && seconds(clockAfter) >= seconds(clock) - 5,
    `a reload resumes the game (${after.join(' ')}) and its clock (${clock}, then ${clockAfter})`)
  const other = await browser.newPage()
  await other.goto(url)
  await other.waitForFunction(() => document.querySelector('#connection').textContent === 'connected')
  await sleep(500)
  check(/Press Start/.test(await statusText(other)) && (await moveList(other)).length === 0, 'a second tab has no game of its own yet')
  await other.close()
  await page.click('#hint')
  await page.waitForFunction(() => /^Hint: /.test(document.querySelector('#status').textContent), { timeout: 20000 })
  check(await page.$('[data-arrow].hint') !== null, `a hint is named and drawn: ${await statusText(page)}`)
  await play(page, 'd2', 'd4', 4)
  await waitPhase(page, 'your-move')
}

// Analysis: three lines with depth and score, the bar and the best move's arrow; a mate shows
// as M on the bar.
async function analysis(page) {
  await newGame(page, { fen: 'k7/8/1K6/8/8/8/8/7R w - - 0 1' })
  await waitPhase(page, 'your-move')
  await page.click('#analyse')
  await page.waitForFunction(() => document.querySelector('#evalbar-text').textContent === 'M1', { timeout: 20000 })
  const arrow = await page.$eval('[data-arrow]', a => a.dataset.arrow + ' ' + a.getAttribute('class'))
  check(/^h1h8 arrow best$/.test(arrow), `the bar shows M1 and the arrow the mating move (${arrow})`)
  await page.click('#analyse')
  await newGame(page)
  await waitPhase(page, 'your-move')
  await play(page, 'e2', 'e4', 2)
  await waitPhase(page, 'your-move')
  await page.click('#analyse')
  await page.waitForFunction(() => document.querySelectorAll('#analysis-lines li').length === 3 &&
    /d(1\d|[6-9])/.test(document.querySelector('#analysis-lines li').textContent), { timeout: 30000 })
  const lines = await page.$$eval('#analysis-lines li', ls => ls.map(l => l.textContent))
  check(lines.every(l => /^[-+]\d+\.\d\d {2}d\d+ {2}\S+/.test(l)), `three lines with score and depth: ${lines.join(' | ')}`)
  const bar = await page.$eval('#evalbar', e => [getComputedStyle(e).display, e.dataset.score, document.querySelector('#evalbar-fill').style.height])
  check(bar[0] === 'block' && await page.$eval('#evalbar', e => getComputedStyle(e).visibility) === 'visible' && /^cp -?\d+$/.test(bar[1]) && /%$/.test(bar[2]), `the evaluation bar: ${bar.join(' ')}`)
  check(await page.$('[data-arrow].best') !== null, 'and the best move has its arrow')
  await page.screenshot({ path: path.join(OUT, 'analysis.png') })
  // Stepping back analyses the position shown.
  await page.keyboard.press('ArrowLeft')
  await page.waitForFunction(() => document.body.dataset.shown === '1' && document.querySelectorAll('#analysis-lines li').length > 0,
    { timeout: 20000 })
  check(await page.evaluate(() => document.querySelector('#moves .shown').dataset.ply) === '1', 'the analysis follows a step back')
  await page.click('#analyse')
  await waitPhase(page, 'your-move')
  check(!(await page.$('[data-arrow]')) && (await page.$eval('#evalbar', e => getComputedStyle(e).visibility)) === 'hidden',
    'leaving the analysis hides its bar and arrow')
}

// Loading a PGN (comments, a variation, a NAG), stepping through it by keys and clicks, a new
// line from an earlier position, and copying the FEN and the PGN.
async function pgnAndSteps(page) {
  const games = await page.$eval('body', b => Number(b.dataset.games || 0))
  await page.$eval('#pgn-text', e => (e.value = '[Event "Club"]\n[White "A"]\n[Black "B"]\n\n1. e4 {best by test} e5 (1... c5 2. Nf3) ' +
    '2. Nf3 Nc6 3. Bb5 a6 $1 4. Ba4 Nf6 *\n'))
  await page.click('#load-pgn')
  await page.waitForFunction(n => Number(document.body.dataset.games) > n, { timeout: 20000 }, games)
  await waitPhase(page, 'analysis')
  check((await moveList(page)).join(' ') === 'e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6', `a PGN is loaded: ${await moveList(page)}`)
  await page.click('#copy-fen')
  check(await boxText(page) === 'r1bqkb1r/1ppp1ppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 2 5', `Copy FEN: ${await boxText(page)}`)
  await page.click('#status')
  await page.keyboard.press('ArrowLeft')
  await page.keyboard.press('ArrowLeft')
  check(await shownPly(page) === 6 && await pieceOn(page, 'b5') && !(await pieceOn(page, 'a4')), 'the arrow keys step back')
  await clickMove(page, 3)
  check(await shownPly(page) === 3 && await pieceOn(page, 'f3') && await pieceOn(page, 'b8'), 'a click on a move shows its position')
  await page.click('#copy-fen')
  check(await boxText(page) === 'rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2', `Copy FEN of the position shown: ${await boxText(page)}`)
  await page.keyboard.press('End')
  check(await shownPly(page) === 8, 'End returns to the last move')
  await page.keyboard.press('Home')
  check(await shownPly(page) === 0 && await pieceOn(page, 'e2'), 'Home shows the start')
  // A new line from the position after 2. Nf3: the later moves go, once the person agrees.
  await clickMove(page, 3)
  await page.waitForFunction(() => document.querySelector('#viewing').textContent.includes('new line'), { timeout: 20000 })
  await play(page, 'd7', 'd6', 4)
  check((await moveList(page)).join(' ') === 'e4 e5 Nf3 d6' && await shownPly(page) === 4, `a move from an earlier position starts a new line: ${await moveList(page)}`)
  await page.click('#copy-pgn')
  const pgn = await boxText(page)
  check(pgn.includes('[TimeControl "1/0.5"]') && pgn.includes('1. e4 e5 2. Nf3 d6 *'), 'Copy PGN gives the game with its TimeControl')
  await page.click('#analyse')
  await waitPhase(page, 'your-move')
  await play(page, 'b1', 'c3', 6)
  check((await moveList(page)).slice(0, 5).join(' ') === 'e4 e5 Nf3 d6 Nc3', `out of the analysis the game goes on from the line: ${await moveList(page)}`)
}

async function phone(browser, url) {
  const page = await browser.newPage()
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true })
  await page.goto(url)
  await page.waitForFunction(() => document.querySelector('#connection').textContent === 'connected')
  const fits = await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)
  const boardWidth = await page.$eval('#board', b => b.getBoundingClientRect().width)
  check(fits && boardWidth > 330, `the page fits a phone's width (board ${Math.round(boardWidth)} px)`)
  const start = await page.$eval('#start', b => b.getBoundingClientRect().bottom)
  check(start <= 844 && /Press Start/.test(await statusText(page)), `Start is in view on a phone (its bottom at ${Math.round(start)} px) and the page says to press it`)
  await page.screenshot({ path: path.join(OUT, 'phone.png') })
  await page.close()
}

async function main() {
  fs.mkdirSync(OUT, { recursive: true })
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvok-web-dl-'))
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvok-web-chromium-'))
  const server = await startServer()
  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`]
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox')
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args: flags, ignoreDefaultArgs: ['--headless=new'] })
  try {
    const page = await browser.newPage()
    const errors = []
    const dialogs = []
    page.on('pageerror', e => errors.push(e.message))
    // Starting again during a game, resigning, a new line: the page asks, the person agrees.
    page.on('dialog', d => {
      dialogs.push(d.message())
      d.accept()
    })
    await page.setViewport({ width: 1100, height: 780 })
    const cdp = await page.createCDPSession()
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads })
    await page.goto(server.url)
    await page.waitForFunction(() => document.querySelector('#connection').textContent === 'connected')
    await normalGame(page, downloads)
    await knightmateGame(page, downloads)
    await refusals(page)
    await screenshot(page)
    await drawRules(page)
    await resignAndAbort(page)
    await reload(browser, page, server.url)
    await analysis(page)
    await pgnAndSteps(page)
    check(children(server.pid).length === 1, `the page's game runs on one engine process (${children(server.pid).length})`)
    await phone(browser, server.url)
    check(errors.length === 0, `no script errors on the page ${errors.join('; ')}`)
    check(dialogs.some(d => /given up/.test(d)) && dialogs.some(d => /moves after this position are dropped/.test(d)) &&
      dialogs.some(d => /Resign/.test(d)), 'starting again, a new line and resigning were asked first')
    await page.close()
    check(await until(() => children(server.pid).length === 0), 'no engine is left once the pages have closed')
  } finally {
    await browser.close()
    server.kill('SIGTERM')
    fs.rmSync(downloads, { recursive: true, force: true })
    fs.rmSync(profile, { recursive: true, force: true })
  }
  console.log(failed() ? `${failed()} browser checks FAILED` : `all browser checks passed (screenshot: ${path.join(OUT, 'board.png')})`)
  process.exit(failed() ? 1 : 0)
}

main().catch(err => {
  console.log(`FAIL: ${err.stack}`)
  process.exit(1)
})
