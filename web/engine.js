// Tarvok web board: one engine process spoken to over UCI. Commands go out one sequence at a
// time: each request writes its lines and waits for the line that ends its answer before the next
// request is written, so the engine never sees a position or go while it is still searching.
'use strict'

const { spawn } = require('child_process')
const { EventEmitter } = require('events')

class UciEngine extends EventEmitter {
  // margin: ms an answer may take beyond the time a request gives the engine to think.
  constructor(path, margin = 5000) {
    super()
    this.path = path
    this.margin = margin
    this.proc = null
    this.backlog = ''
    this.waiter = null // { done(line) -> bool, lines, resolve, reject, onLine }
    this.queue = Promise.resolve()
    this.exited = false
    this.ending = false
    this.options = []
  }

  // Starts the process and reads the handshake; resolves with the options the engine offers.
  async start() {
    this.proc = spawn(this.path, [], { stdio: ['pipe', 'pipe', 'ignore'] })
    this.proc.stdout.setEncoding('utf8')
    this.proc.stdout.on('data', chunk => this.read(chunk))
    this.proc.stdin.on('error', () => {}) // a dead engine's pipe: the exit event tells
    this.proc.on('error', err => this.died(`the engine could not run: ${err.message}`))
    this.proc.on('exit', (code, signal) =>
      this.died(signal ? `the engine was ended by ${signal}` : `the engine exited with status ${code}`),
    )
    const lines = await this.request(['uci'], line => line === 'uciok', null, this.margin * 2)
    const id = lines.find(l => l.startsWith('id name '))
    if (id) this.name = id.slice(8)
    this.options = lines.filter(l => l.startsWith('option name ')).map(parseOption).filter(Boolean)
    return this.options
  }

  get pid() {
    return this.proc ? this.proc.pid : 0
  }

  read(chunk) {
    this.backlog += chunk
    let n
    while ((n = this.backlog.indexOf('\n')) >= 0) {
      const line = this.backlog.slice(0, n).replace(/\r$/, '')
      this.backlog = this.backlog.slice(n + 1)
      const w = this.waiter
      if (!w) continue
      w.lines.push(line)
      if (w.onLine) w.onLine(line)
      if (w.done(line)) {
        this.waiter = null
        w.resolve(w.lines)
      }
    }
    // A line without end that never stops growing is not an engine speaking UCI.
    if (this.backlog.length > 1 << 20) this.kill()
  }

  died(reason) {
    if (this.exited) return
    this.exited = true
    this.endReason = reason
    const w = this.waiter
    this.waiter = null
    if (w) w.reject(new Error(reason))
    if (!this.ending) this.emit('crash', reason)
  }

  // Writes lines, then collects what the engine prints up to the line done() accepts. Requests
  // run one after another; onLine sees each line as it comes. An engine that has not answered
  // within think + margin ms of the request's writing is stuck (stopped, looping): it is killed,
  // and this request and the game fail with the reason. think null: no limit (a search that waits
  // for stop; the stop's own request has one).
  request(lines, done, onLine, think = 0) {
    const run = () =>
      new Promise((resolve, reject) => {
        if (this.exited) return reject(new Error(this.endReason || 'the engine has ended'))
        let timer = null
        const settle = f => value => {
          if (timer) clearTimeout(timer)
          f(value)
        }
        const arm = ms => {
          timer = setTimeout(() => this.stuck(`the engine did not answer within ${(ms / 1000).toFixed(1)} s and was ended`), ms)
        }
        this.waiter = { done, lines: [], resolve: settle(resolve), reject: settle(reject), onLine, timed: think !== null, arm }
        if (think !== null) arm(think + this.margin)
        this.proc.stdin.write(lines.map(l => l + '\n').join(''))
      })
    const result = this.queue.then(run, run)
    this.queue = result.catch(() => {})
    return result
  }

  stuck(reason) {
    if (this.exited) return
    if (this.proc) this.proc.kill('SIGKILL')
    this.died(reason)
  }

  // Writes a line at once, outside the queue: stop while a search runs. A search that waited for
  // it has the margin from now to answer.
  interrupt(line) {
    if (this.exited) return
    this.proc.stdin.write(line + '\n')
    const w = this.waiter
    if (w && !w.timed) {
      w.timed = true
      w.arm(this.margin)
    }
  }

  sync(lines = []) {
    return this.request([...lines, 'isready'], line => line === 'readyok')
  }

  // Ends the process: quit, then a kill if it has not gone within a second.
  end() {
    if (!this.proc || this.exited) return
    this.ending = true
    try {
      this.proc.stdin.end('stop\nquit\n')
    } catch {}
    const timer = setTimeout(() => this.kill(), 1000)
    timer.unref()
    this.proc.once('exit', () => clearTimeout(timer))
  }

  kill() {
    this.ending = true
    if (this.proc && !this.exited) this.proc.kill('SIGKILL')
  }
}

// "option name Search type combo default classic var classic var modern" and the like.
function parseOption(line) {
  const m = /^option name (.+?) type (check|spin|combo|string|button)(?: (.*))?$/.exec(line)
  if (!m) return null
  const option = { name: m[1], type: m[2] }
  const rest = m[3] || ''
  const def = /(?:^| )default (.*?)(?= min | max | var |$)/.exec(rest)
  if (def) option.default = def[1]
  const min = / ?min (-?\d+)/.exec(rest)
  const max = / ?max (-?\d+)/.exec(rest)
  if (min) option.min = Number(min[1])
  if (max) option.max = Number(max[1])
  if (option.type === 'combo') option.vars = [...rest.matchAll(/(?:^| )var (.*?)(?= var |$)/g)].map(v => v[1])
  return option
}

module.exports = { UciEngine, parseOption }
