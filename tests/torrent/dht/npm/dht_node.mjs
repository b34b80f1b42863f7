// An npm bittorrent-dht node for the interoperability tests, on 127.0.0.1 and bootstrapping from
// the nodes given on the command line only. The first argument is the folder where scripts/setup
// installed the package (its node_modules), so the script itself can stay in the source tree. Reads commands from standard input, one per line,
// and answers on standard output:
//   announce HEX PORT  -> "announced PORT" or "error TEXT"
//   lookup HEX         -> "peer HEX IP:PORT" for each peer found, then "lookup-done"
//   nodes              -> "nodes N", the size of its routing table
// It prints "port N" once listening and "ready" once bootstrapped.
import path from 'node:path'
import readline from 'node:readline'
import { pathToFileURL } from 'node:url'

const [installed, ...bootstrap] = process.argv.slice(2)
const { default: DHT } = await import(pathToFileURL(path.join(installed, 'node_modules/bittorrent-dht/index.js')).href)
const dht = new DHT({ bootstrap, host: false })
const say = (line) => process.stdout.write(line + '\n')

dht.on('error', (err) => say('error ' + err.message))
dht.on('warning', () => {})
dht.on('ready', () => say('ready'))
dht.listen(0, '127.0.0.1', () => say('port ' + dht.address().port))

const seen = new Map()
dht.on('peer', (peer, infoHash) => {
  const hex = infoHash.toString('hex')
  const key = peer.host + ':' + peer.port
  if (!seen.has(hex)) seen.set(hex, new Set())
  if (seen.get(hex).has(key)) return
  seen.get(hex).add(key)
  say('peer ' + hex + ' ' + key)
})

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const [cmd, hex, port] = line.trim().split(' ')
  if (cmd === 'announce') {
    dht.announce(hex, Number(port), (err) => say(err ? 'error ' + err.message : 'announced ' + port))
  } else if (cmd === 'lookup') {
    dht.lookup(hex, (err) => say(err ? 'error ' + err.message : 'lookup-done'))
  } else if (cmd === 'nodes') {
    say('nodes ' + dht.toJSON().nodes.length)
  }
}).on('close', () => dht.destroy(() => process.exit(0)))
