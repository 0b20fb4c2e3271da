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
  await page.click('#new-game button[type=submit]')
  if (!refused) await page.waitForFunction(n => Number(document.body.dataset.games) > n, { timeout: 20000 }, games)
}

// A square's centre on the screen (the board redraws its squares, so no element is kept).
function centre(page, square) {
  return page.$eval(`[data-square=${square}]`, r => {
    const b = r.getBoundingClientRect()
    return [b.x + b.width / 2, b.y + b.height / 2]
  })
}

async function click(page, square) {
  const [x, y] = await centre(page, square)
  await page.mouse.click(x, y)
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

const pieceOn = (page, sq) => page.$eval('#board', (b, s) => !!b.querySelector(`[data-piece="${s}"]`), sq)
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

  await drag(page, 'h1', 'b2')
  await sleep(300)
  check(await pieceOn(page, 'h1') && !(await pieceOn(page, 'b2')) && (await moveList(page)).length === 0,
    'an illegal drop snaps back')

  await page.focus('#board')
  for (const key of ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowDown', 'Enter']) await page.keyboard.press(key)
  for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowUp')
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

async function phone(browser, url) {
  const page = await browser.newPage()
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true })
  await page.goto(url)
  await page.waitForFunction(() => document.querySelector('#connection').textContent === 'connected')
  const fits = await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)
  const boardWidth = await page.$eval('#board', b => b.getBoundingClientRect().width)
  check(fits && boardWidth > 330, `the page fits a phone's width (board ${Math.round(boardWidth)} px)`)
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
    page.on('pageerror', e => errors.push(e.message))
    await page.setViewport({ width: 1100, height: 780 })
    const cdp = await page.createCDPSession()
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads })
    await page.goto(server.url)
    await page.waitForFunction(() => document.querySelector('#connection').textContent === 'connected')
    await normalGame(page, downloads)
    await knightmateGame(page, downloads)
    await refusals(page)
    await screenshot(page)
    check(children(server.pid).length === 1, `the page's game runs on one engine process (${children(server.pid).length})`)
    await phone(browser, server.url)
    check(errors.length === 0, `no script errors on the page ${errors.join('; ')}`)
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
