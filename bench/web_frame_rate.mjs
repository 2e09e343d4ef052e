// The web page's frame rate in chromium headless, single-threaded WebAssembly: frames drawn,
// encoded and written into xterm.js back to back, on the million-triangle torus (1000 x 500
// segments) beside the built-in torus (2,304 triangles) in the same run.
//
//   node bench/web_frame_rate.mjs --page DIR [--chromium PATH] [--frames N] [--size COLSxLINES]
//
// Needs puppeteer-core, from tests/e2e (npm ci there).
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { extname, join, normalize } from 'node:path';

const require = createRequire(new URL('../tests/e2e/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

const options = { page: null, chromium: '/usr/bin/chromium', frames: '60', size: '120x40' };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) options[argv[i].replace(/^--/, '')] = argv[i + 1];
if (!options.page || !existsSync(options.page)) {
    process.stderr.write('usage: web_frame_rate.mjs --page DIR [--chromium PATH] [--frames N] '
                         + '[--size COLSxLINES]\n');
    process.exit(2);
}
const [columns, lines] = options.size.split('x').map(Number);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                '.wasm': 'application/wasm' };
const folder = normalize(options.page);
const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    const file = join(folder, path === '/' ? 'index.html' : normalize(path));
    if (!file.startsWith(folder) || !existsSync(file)) return response.writeHead(404).end();
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    return response.end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await puppeteer.launch({ executablePath: options.chromium, headless: true,
                                         args: ['--no-sandbox', '--disable-gpu'] });

async function rate(torus) {
    const page = await browser.newPage();
    const query = `columns=${columns}&lines=${lines}&bench=${options.frames}`
                  + (torus ? `&torus=${torus}` : '');
    await page.goto(`http://127.0.0.1:${server.address().port}/?${query}`);
    await page.waitForFunction('window.zqBench !== undefined', { timeout: 600000 });
    const { frames, seconds } = await page.evaluate('window.zqBench');
    await page.close();
    return frames / seconds;
}

const small = await rate(null);
const large = await rate('1000x500');
process.stdout.write(`${columns}x${lines} characters, half blocks, ${options.frames} frames each\n`
                     + `built-in torus (2,304 triangles): ${small.toFixed(1)} frames/s\n`
                     + `torus of 1,000,000 triangles: ${large.toFixed(2)} frames/s `
                     + `(${(small / large).toFixed(1)} times slower)\n`);
await browser.close();
server.close();
