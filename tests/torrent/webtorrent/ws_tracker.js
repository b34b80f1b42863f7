// Runs bittorrent-tracker's WebSocket tracker on a free loopback port. Prints the port as one
// JSON line, then one JSON line per announce event, and stops when its standard input closes.
// Usage: node ws_tracker.js <dir holding node_modules> [port, 0 for any]
const path = require('path')
const mod = require(path.join(process.argv[2], 'node_modules/bittorrent-tracker/server.js'))
const Server = mod.default || mod
const server = new Server({ http: false, udp: false, ws: true, stats: false })
server.on('error', err => { console.error(err.message); process.exit(1) })
server.on('warning', err => console.error('warning: ' + err.message))
for (const event of ['start', 'stop', 'complete', 'update']) {
  server.on(event, addr => console.log(JSON.stringify({ event, addr })))
}
server.listen(Number(process.argv[3] || 0), '127.0.0.1', () => {
  console.log(JSON.stringify({ ws: server.http.address().port }))
})
process.stdin.resume()
process.stdin.on('end', () => server.close(() => process.exit(0)))
