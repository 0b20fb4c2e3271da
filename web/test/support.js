// What the web tests share: a server on an ephemeral port, a socket client that waits for
// messages, and the engine processes the server has started.
'use strict'

const { spawn } = require('child_process')
const fs = require('fs')
const path = require('path')
const WebSocket = require('ws')

const ROOT = path.join(__dirname, '..', '..')
const ENGINE = process.env.TARVOK_ENGINE || path.join(ROOT, 'build', 'release', 'tarvok')

let failures = 0
function check(ok, what) {
  if (ok) console.log(`ok: ${what}`)
  else {
    failures++
    console.log(`FAIL: ${what}`)
  }
}
const failed = () => failures

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms))

// Starts the server; resolves once it prints its address.
function startServer(extra = []) {
  return new Promise((resolve, reject) => {
    const proc = spawn(process.execPath, [path.join(ROOT, 'web', 'server.js'), '--port', '0', '--engine', ENGINE, ...extra],
      { stdio: ['ignore', 'pipe', 'inherit'] })
    let out = ''
    const timer = setTimeout(() => reject(new Error(`the server printed no address: ${out}`)), 20000)
    proc.stdout.setEncoding('utf8')
    proc.stdout.on('data', chunk => {
      out += chunk
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out)
      if (m && !proc.port) {
        clearTimeout(timer)
        proc.port = Number(m[1])
        proc.url = m[0]
        proc.output = () => out
        resolve(proc)
      }
    })
    proc.on('exit', code => reject(new Error(`the server exited with ${code}: ${out}`)))
  })
}

// The processes whose parent is pid (the engines a server started).
function children(pid) {
  const found = []
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8')
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      if (ppid === pid) found.push(Number(name))
    } catch {}
  }
  return found
}

function alive(pid) {
  try {
    process.kill(pid, 0)
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z'
  } catch {
    return false
  }
}

async function until(condition, ms = 10000) {
  const end = Date.now() + ms
  while (Date.now() < end) {
    if (await condition()) return true
    await sleep(50)
  }
  return false
}

// A socket to the server with every message kept; next() waits for one that matches.
class Client {
  static open(port, origin = `http://127.0.0.1:${port}`) {
    return new Promise((resolve, reject) => {
      const headers = origin === null ? {} : { Origin: origin }
      const ws = new WebSocket(`ws://127.0.0.1:${port}/ws`, { headers })
      const c = new Client(ws)
      ws.once('open', () => resolve(c))
      ws.once('error', reject)
      ws.once('unexpected-response', (req, res) => reject(new Error(`HTTP ${res.statusCode}`)))
    })
  }

  constructor(ws) {
    this.ws = ws
    this.messages = []
    this.waiters = []
    this.closed = null
    ws.on('message', data => {
      this.messages.push(JSON.parse(data.toString()))
      this.wake()
    })
    ws.on('close', code => {
      this.closed = code
      this.wake()
    })
  }

  wake() {
    for (const w of [...this.waiters]) w()
  }

  send(message) {
    this.ws.send(typeof message === 'string' ? message : JSON.stringify(message))
  }

  // The first message not yet taken that pred accepts; earlier ones are dropped.
  next(pred = () => true, ms = 20000) {
    return new Promise((resolve, reject) => {
      const look = () => {
        while (this.messages.length) {
          const m = this.messages.shift()
          if (pred(m)) {
            done()
            return resolve(m)
          }
        }
        if (this.closed !== null) {
          done()
          reject(new Error(`socket closed (${this.closed})`))
        }
      }
      const timer = setTimeout(() => {
        done()
        reject(new Error('no such message in time'))
      }, ms)
      const done = () => {
        clearTimeout(timer)
        this.waiters = this.waiters.filter(w => w !== look)
      }
      this.waiters.push(look)
      look()
    })
  }

  close() {
    this.ws.close()
  }
}

module.exports = { ROOT, ENGINE, check, failed, sleep, startServer, children, alive, until, Client }
