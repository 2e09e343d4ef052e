// The web page in a real browser: chromium headless loads the page from a server on 127.0.0.1,
// keys are typed, a model is dropped, and every frame xterm.js shows is compared, glyph and
// colour, with the frame zqview --print makes natively for the same view.
//
//   node web_e2e.mjs --page DIR --zqview ZQVIEW [--chromium PATH] [--screenshot PNG]
//                    [--compare PNG]
//
// The screenshot is of the first case; with --compare it must be, pixel for pixel, the image
// given (the docs' picture of the page).
// Exits 0 when every case matches, 1 on a mismatch, 77 (a skip) without chromium or
// puppeteer-core.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';

import { optionsOf } from './command_options.mjs';
import { cellsOf, colour, colourOf } from './xterm_cells.mjs';

const require = createRequire(import.meta.url);
const columns = 60;
const lines = 20;
const deadlineMs = 15000;

function skip(message) {
    process.stdout.write(`web_e2e: skipped: ${message}\n`);
    process.exit(77);
}

function argumentsOf(argv) {
    const wanted = optionsOf(argv, { page: null, zqview: null, chromium: '/usr/bin/chromium',
                                     screenshot: null, compare: null }, 'web_e2e');
    if (!wanted.page || !wanted.zqview) {
        process.stderr.write('usage: web_e2e.mjs --page DIR --zqview ZQVIEW [--chromium PATH] '
                             + '[--screenshot PNG] [--compare PNG]\n');
        process.exit(2);
    }
    return wanted;
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                '.wasm': 'application/wasm' };

function serve(folder) {
    const server = createServer((request, response) => {
        const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
        const file = join(folder, path === '/' ? 'index.html' : path);
        if (!file.startsWith(folder) || !existsSync(file)) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
        response.end(readFileSync(file));
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The cells of zqview --print's frame for the options, as xterm.js shows its bytes.
async function nativeCells(zqview, options) {
    const { Terminal } = require('@xterm/headless');
    const bytes = execFileSync(zqview, ['--print', '--size', `${columns}x${lines}`,
                                        '--colours', '256', ...options]);
    const term = new Terminal({ cols: columns, rows: lines + 1, allowProposedApi: true,
                                scrollback: 0, convertEol: true });
    await new Promise((resolve) => term.write(bytes, resolve));
    return cellsOf(term).slice(0, lines);
}

async function pageCells(page) {
    const source = `${colour}\n${colourOf}\n(${cellsOf})(window.zqTerm)`;
    return (await page.evaluate(source)).slice(0, lines);
}

function firstDifference(shown, expected) {
    for (let row = 0; row < expected.length; ++row)
        for (let column = 0; column < expected[row].length; ++column)
            if (JSON.stringify(shown[row][column]) !== JSON.stringify(expected[row][column]))
                return `row ${row} column ${column}: shown ${JSON.stringify(shown[row][column])}, `
                       + `expected ${JSON.stringify(expected[row][column])}`;
    return null;
}

// Waits until the page shows the expected cells (or, with differs, other cells); returns
// null, or the last difference.
async function waitForCells(page, expected, differs) {
    const end = Date.now() + deadlineMs;
    let difference = null;
    do {
        difference = firstDifference(await pageCells(page), expected);
        if ((difference === null) !== differs) return difference;
        await new Promise((resolve) => setTimeout(resolve, 50));
    } while (Date.now() < end);
    return difference;
}

// How many pixels of two PNG images differ; null where their sizes differ.
async function differingPixels(browser, first, second) {
    const page = await browser.newPage();
    try {
        return await page.evaluate(async (a, b) => {
            // The stored values, whatever gamma or colour space the file says.
            const pixelsOf = async (base64) => {
                const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
                const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
                                                      { colorSpaceConversion: 'none',
                                                        premultiplyAlpha: 'none' });
                const context = new OffscreenCanvas(image.width, image.height).getContext('2d');
                context.drawImage(image, 0, 0);
                return context.getImageData(0, 0, image.width, image.height);
            };
            const [one, other] = [await pixelsOf(a), await pixelsOf(b)];
            if (one.width !== other.width || one.height !== other.height) return null;
            let differing = 0;
            for (let at = 0; at < one.data.length; at += 4)
                if (one.data.subarray(at, at + 4).some((value, i) => value !== other.data[at + i]))
                    ++differing;
            return differing;
        }, first.toString('base64'), second.toString('base64'));
    } finally {
        await page.close();
    }
}

async function typeKeys(page, keys) {
    for (const key of keys) await page.keyboard.press(key);
}

async function dropFile(page, name, text) {
    await page.evaluate((fileName, content) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([content], fileName));
        document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    }, name, text);
}

const tetrahedron = 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n';

// Each case: what the page is given, then the zqview options of the same view. Space pauses
// the page and r brings its first frame back, so that it stays on the frame zqview prints.
const cases = [
    { name: 'the torus, half blocks', keys: ['Space', 'r'], options: [] },
    { name: 'm: quadrants', keys: ['m'], options: ['--mode', 'quadrant'] },
    { name: 'm: sextants', keys: ['m'], options: ['--mode', 'sextant'] },
    { name: 'm: braille', keys: ['m'], options: ['--mode', 'braille'] },
    { name: 'm: cells', keys: ['m'], options: ['--mode', 'cell'] },
    { name: 'm: half blocks again, w: the wireframe', keys: ['m', 'w'],
      options: ['--wireframe'] },
    { name: 'w twice: the faces again', keys: ['w', 'w'], options: [] },
    { name: 'the right arrow turns the model', keys: ['ArrowRight'], options: [], differs: true },
    { name: 'r: the first frame again', keys: ['r'], options: [] },
    { name: 'a drag turns the model', options: [], drag: true, differs: true },
    { name: 'the wheel zooms', keys: ['r'], options: [], wheel: true, differs: true },
    { name: 'up, +, - and r: the first frame again', keys: ['ArrowUp', '+', '-', 'r'],
      options: [] },
    { name: 'a dropped OBJ model', drop: ['tetrahedron.obj', tetrahedron],
      options: ['MODEL'] },
    { name: 'a dropped file that is no model leaves the model', drop: ['notes.txt', '\x01\x02'],
      options: ['MODEL'], message: 'zqview: ' },
];

async function main() {
    const options = argumentsOf(process.argv.slice(2));
    if (!existsSync(options.chromium)) skip(`no chromium at ${options.chromium}`);
    let puppeteer;
    try {
        puppeteer = require('puppeteer-core');
    } catch {
        skip('puppeteer-core is not installed (npm ci in tests/e2e)');
    }
    const folder = mkdtempSync(join(tmpdir(), 'zq-web-'));
    const model = join(folder, 'tetrahedron.obj');
    writeFileSync(model, tetrahedron);
    const server = await serve(normalize(options.page));
    const browser = await puppeteer.launch({ executablePath: options.chromium, headless: true,
                                             args: ['--no-sandbox', '--disable-gpu'] });
    let failures = 0;
    let screenshot = null;
    try {
        const page = await browser.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(error.message));
        await page.setViewport({ width: 720, height: 480 });
        const { port } = server.address();
        await page.goto(`http://127.0.0.1:${port}/?columns=${columns}&lines=${lines}`);
        await page.waitForFunction('window.zqFramesShown > 0', { timeout: deadlineMs });
        await page.evaluate('window.zqTerm.focus()');
        for (const test of cases) {
            await typeKeys(page, test.keys ?? []);
            const box = await (await page.$('.xterm-screen')).boundingBox();
            await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
            if (test.wheel) await page.mouse.wheel({ deltaY: -100 });
            if (test.drag) {
                await page.mouse.down();
                await page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2 + 30,
                                      { steps: 4 });
                await page.mouse.up();
            }
            if (test.drop) await dropFile(page, ...test.drop);
            const native = test.options.map((option) => (option === 'MODEL' ? model : option));
            const expected = await nativeCells(options.zqview, native);
            let difference = await waitForCells(page, expected, test.differs === true);
            if (test.differs) difference = difference === null ? 'the frame did not change' : null;
            let message = null;
            if (test.message !== undefined) {
                const said = await page.evaluate(
                    `window.zqTerm.buffer.active.getLine(${lines}).translateToString(true)`);
                if (!said.startsWith(test.message)) message = `the message line says "${said}"`;
            }
            const fault = difference ?? message;
            process.stdout.write(`${fault === null ? 'ok' : 'FAIL'}: ${test.name}`
                                 + `${fault === null ? '' : `: ${fault}`}\n`);
            if (fault !== null) ++failures;
            if (test.name === cases[0].name && (options.screenshot || options.compare))
                screenshot = Buffer.from(await page.screenshot());
        }
        if (errors.length > 0) {
            process.stdout.write(`FAIL: errors on the page: ${errors.join('; ')}\n`);
            ++failures;
        }
        if (options.screenshot) writeFileSync(options.screenshot, screenshot);
        if (options.compare) {
            const differing = await differingPixels(browser, screenshot,
                                                    readFileSync(options.compare));
            const fault = differing === null ? 'its size differs'
                        : differing > 0 ? `pixels that differ: ${differing}` : null;
            process.stdout.write(`${fault === null ? 'ok' : 'FAIL'}: the screenshot is `
                                 + `${options.compare}${fault === null ? '' : `: ${fault} `
                                 + '(docs/make-web-picture takes it again)'}\n`);
            if (fault !== null) ++failures;
        }
    } finally {
        await browser.close();
        server.close();
        rmSync(folder, { recursive: true, force: true });
    }
    process.exit(failures === 0 ? 0 : 1);
}

main();
