// serve.js DIR [PORT]: serves the web device's site from DIR on 127.0.0.1
// only, at PORT or a free port the system picks, and prints its address.
'use strict';

const http = require('http');
const fs = require('fs');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png', '.lua': 'text/plain; charset=utf-8',
};

// The file under root that url names, or null: nothing outside root is served.
function fileOf(root, url) {
  let rel;
  try { rel = decodeURIComponent(new URL(url, 'http://x').pathname); } catch (e) { return null; }
  if (rel.endsWith('/')) rel += 'index.html';
  const full = path.resolve(root, '.' + rel);
  if (full !== root && !full.startsWith(root + path.sep)) return null;
  return full;
}

function serve(root, port, ready) {
  root = path.resolve(root);
  const server = http.createServer((req, res) => {
    const file = fileOf(root, req.url);
    if (!file || (req.method !== 'GET' && req.method !== 'HEAD')) {
      res.writeHead(file ? 405 : 404);
      res.end();
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        res.end('not found\n');
        return;
      }
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
      });
      res.end(req.method === 'HEAD' ? undefined : data);
    });
  });
  server.listen(port || 0, '127.0.0.1', () => ready(server, server.address().port));
  return server;
}

module.exports = { serve };

if (require.main === module) {
  const root = process.argv[2];
  if (!root || !fs.existsSync(path.join(root, 'index.html'))) {
    process.stderr.write(`serve: ${root || '(no folder)'}: no site there (./pix web --build)\n`);
    process.exit(2);
  }
  serve(root, Number(process.argv[3] || 0), (s, port) => {
    process.stdout.write(`the web device: http://127.0.0.1:${port}/ (Ctrl-C stops)\n`);
  });
}
