// A WebSocket echo server over TLS on a free loopback port, with the given certificate. Prints
// the port as one JSON line and stops when its standard input closes.
// Usage: node wss_echo.js <dir holding node_modules> <cert.pem> <key.pem>
const fs = require('fs')
const https = require('https')
const path = require('path')
const { WebSocketServer } = require(path.join(process.argv[2], 'node_modules/ws'))
const server = https.createServer({ cert: fs.readFileSync(process.argv[3]), key: fs.readFileSync(process.argv[4]) })
const wss = new WebSocketServer({ server })
wss.on('connection', ws => ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary })))
server.listen(0, '127.0.0.1', () => console.log(JSON.stringify({ port: server.address().port })))
process.stdin.resume()
process.stdin.on('end', () => process.exit(0))
