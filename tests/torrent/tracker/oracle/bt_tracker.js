// Runs bittorrent-tracker on free loopback ports: HTTP and UDP on 127.0.0.1, HTTP on ::1 (its UDP
// answers carry IPv4 peers only, so IPv6 peers are served over HTTP). Prints the ports as one JSON
// line, then one JSON line per announce event, and stops when its standard input closes.
// Usage: node bt_tracker.js <dir holding node_modules> <announce interval in ms>
const path = require('path')
const mod = require(path.join(process.argv[2], 'node_modules/bittorrent-tracker/server.js'))
const Server = mod.default || mod
const interval = Number(process.argv[3])
const v4 = new Server({ http: true, udp: true, ws: false, stats: false, interval })
const v6 = new Server({ http: true, udp: false, ws: false, stats: false, interval })
for (const server of [v4, v6]) {
  server.on('error', err => { console.error(err.message); process.exit(1) })
  server.on('warning', err => console.error('warning: ' + err.message))
  for (const event of ['start', 'stop', 'complete', 'update']) {
    server.on(event, addr => console.log(JSON.stringify({ event, addr })))
  }
}
v4.listen(0, { http: '127.0.0.1', udp: '127.0.0.1' }, () => {
  v6.listen(0, { http: '::1' }, () => {
    console.log(JSON.stringify({ http: v4.http.address().port, udp: v4.udp4.address().port, http6: v6.http.address().port }))
  })
})
process.stdin.resume()
process.stdin.on('end', () => v4.close(() => v6.close(() => process.exit(0))))
