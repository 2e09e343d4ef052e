// A terminal in a browser for the pixel modes' tests: xterm.js with its image addon (sixel and
// iTerm2 images) in headless chromium, on a pseudo-terminal that the caller opened. What the
// program writes there is shown; what the terminal answers (its size in pixels among them) is
// written back to it.
//
//   node browser_terminal.mjs --pty FD --size COLSxROWS [--chromium PATH]
//
// FD is the pseudo-terminal's master, inherited. Once the page is up, one line on standard
// output: "ready COLS ROWS CELL_WIDTH CELL_HEIGHT", the cell in pixels as the terminal
// tells it. Then each line on standard input is a command, answered on standard output:
//   shot                       a line "rgb WIDTH HEIGHT" and the pixels of the text area, as
//                              the browser shows it, in RGB row by row
//   resize COLS ROWS FONT_SIZE the terminal takes the font's size in CSS pixels and the size
//                              (as a window that keeps its size would), then says "ready" again
// The end of standard input ends it. Without chromium or the npm modules it says
// "skip: why" and exits with 77.
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { ReadStream } from 'node:tty';
import { inflateSync } from 'node:zlib';

import { optionsOf } from './command_options.mjs';

const require = createRequire(import.meta.url);
const startMs = 30000;

function skip(message) {
    process.stdout.write(`skip: ${message}\n`);
    process.exit(77);
}

function argumentsOf(argv) {
    const wanted = optionsOf(argv, { pty: null, size: null, chromium: '/usr/bin/chromium' },
                             'browser_terminal');
    const size = /^(\d+)x(\d+)$/.exec(wanted.size ?? '');
    if (wanted.pty === null || !size) {
        process.stderr.write('usage: browser_terminal.mjs --pty FD --size COLSxROWS '
                             + '[--chromium PATH]\n');
        process.exit(2);
    }
    return { pty: Number(wanted.pty), columns: Number(size[1]), lines: Number(size[2]),
             chromium: wanted.chromium };
}

// The page's terminal: a fixed font on a black page, nothing scrolled back, at one device
// pixel a CSS pixel, so that an image's pixel is one pixel of the screenshot. It has no focus,
// and shows no cursor then: the screen is the programs' alone, after they end too.
function startTerminal(columns, lines) {
    document.body.style.cssText = 'margin: 0; background: #000';
    const element = document.createElement('div');
    document.body.append(element);
    const term = new window.Terminal({
        cols: columns, rows: lines, fontFamily: 'DejaVu Sans Mono', fontSize: 15,
        scrollback: 0, allowProposedApi: true, cursorBlink: false, cursorInactiveStyle: 'none',
        theme: { background: '#000000', foreground: '#ffffff' },
    });
    term.loadAddon(new window.ImageAddon.ImageAddon());
    term.open(element);
    window.zqTerm = term;
    window.zqAnswers = [];
    term.onData((data) => window.zqAnswers.push([data, 'utf8']));
    term.onBinary((data) => window.zqAnswers.push([data, 'latin1']));
    const screen = element.querySelector('.xterm-screen').getBoundingClientRect();
    return { x: screen.x, y: screen.y };
}

// The cell in pixels as the terminal answers CSI 16 t.
async function toldCell(page) {
    await page.evaluate(() => new Promise((resolve) => window.zqTerm.write('\x1b[16t', resolve)));
    const answer = await page.evaluate(() => window.zqAnswers.splice(0).map(([data]) => data)
        .join(''));
    const cell = /\x1b\[6;(\d+);(\d+)t/.exec(answer);
    if (!cell) throw new Error(`no answer to CSI 16 t: ${JSON.stringify(answer)}`);
    return { width: Number(cell[2]), height: Number(cell[1]) };
}

// The pixels of a PNG of 8 bits a channel in RGB or RGBA, not interlaced (as the browser's
// screenshots are), in RGB row by row.
function pngPixels(png) {
    let at = 8;
    let width = 0;
    let height = 0;
    let channels = 0;
    const compressed = [];
    while (at < png.length) {
        const length = png.readUInt32BE(at);
        const kind = png.toString('latin1', at + 4, at + 8);
        const body = png.subarray(at + 8, at + 8 + length);
        if (kind === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            channels = { 2: 3, 6: 4 }[body[9]];
            if (body[8] !== 8 || !channels || body[12] !== 0)
                throw new Error(`a screenshot's PNG of a kind not read: ${body.toString('hex')}`);
        } else if (kind === 'IDAT') {
            compressed.push(body);
        }
        at += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(compressed));
    const stride = width * channels;
    let previous = new Uint8Array(stride);
    const rgb = Buffer.alloc(width * height * 3);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        if (filter > 4) throw new Error(`a screenshot's PNG row of filter ${filter}`);
        const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const a = x >= channels ? row[x - channels] : 0;
            const b = previous[x];
            const c = x >= channels ? previous[x - channels] : 0;
            const p = a + b - c;
            const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c)
                ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
            row[x] += [0, a, b, (a + b) >> 1, paeth][filter];
        }
        for (let x = 0; x < width; ++x)
            row.copy(rgb, (y * width + x) * 3, x * channels, x * channels + 3);
        previous = row;
    }
    return { width, height, rgb };
}

// Copies the program's output into the terminal, in order, and its answers back. shown()
// waits until what has been read so far is in the terminal; between(task) runs the task after
// that and before what comes next; stop() stops reading, then waits.
function connect(page, pty) {
    let writing = Promise.resolve();
    // Read as a terminal, without blocking: a blocking read would hold the exit up.
    const output = new ReadStream(pty);
    output.on('data', (chunk) => {
        const bytes = Array.from(chunk);
        writing = writing.then(async () => {
            await page.evaluate((data) => new Promise((resolve) => {
                window.zqTerm.write(new Uint8Array(data), resolve);
            }), bytes);
            const answers = await page.evaluate(() => window.zqAnswers.splice(0));
            for (const [data, encoding] of answers) output.write(Buffer.from(data, encoding));
        });
    });
    // A pseudo-terminal's master reads an error once the program's side is closed.
    output.on('error', () => {});
    return {
        shown: () => writing,
        between: (task) => {
            writing = writing.then(task);
            return writing;
        },
        stop: () => {
            output.destroy();
            return writing;
        },
    };
}

async function main() {
    const options = argumentsOf(process.argv.slice(2));
    if (!existsSync(options.chromium)) skip(`no chromium at ${options.chromium}`);
    let puppeteer;
    const scripts = [];
    try {
        puppeteer = require('puppeteer-core');
        scripts.push(require.resolve('@xterm/xterm/lib/xterm.js'),
                     require.resolve('@xterm/addon-image/lib/addon-image.js'));
    } catch {
        skip('puppeteer-core, @xterm/xterm or @xterm/addon-image is not installed '
             + '(npm ci in tests/e2e)');
    }
    const browser = await puppeteer.launch({
        executablePath: options.chromium, headless: true, protocolTimeout: startMs,
        args: ['--no-sandbox', '--disable-gpu', '--force-device-scale-factor=1',
               '--force-color-profile=srgb'],
    });
    try {
        const page = await browser.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(error.message));
        await page.setViewport({ width: 1200, height: 900, deviceScaleFactor: 1 });
        await page.addStyleTag({ path: require.resolve('@xterm/xterm/css/xterm.css') });
        for (const path of scripts) await page.addScriptTag({ path });
        const origin = await page.evaluate(startTerminal, options.columns, options.lines);
        let clip = null;
        // Says the terminal's size and cell, and takes the text area they make for the shots.
        const ready = async (columns, lines) => {
            const cell = await toldCell(page);
            process.stdout.write(`ready ${columns} ${lines} ${cell.width} ${cell.height}\n`);
            clip = { x: origin.x, y: origin.y, width: columns * cell.width,
                     height: lines * cell.height };
        };
        await ready(options.columns, options.lines);
        const program = connect(page, options.pty);
        for await (const command of createInterface({ input: process.stdin })) {
            const resize = /^resize (\d+) (\d+) (\d+)$/.exec(command);
            if (resize) {
                const [columns, lines, font] = resize.slice(1).map(Number);
                // Between two of the program's writes, lest its answers and this one mix.
                await program.between(async () => {
                    await page.evaluate((c, l, f) => {
                        window.zqTerm.options.fontSize = f;
                        window.zqTerm.resize(c, l);
                    }, columns, lines, font);
                    await ready(columns, lines);
                });
                continue;
            }
            if (command !== 'shot') throw new Error(`no command ${JSON.stringify(command)}`);
            await program.shown();
            const shot = pngPixels(Buffer.from(await page.screenshot({ clip, type: 'png' })));
            process.stdout.write(`rgb ${shot.width} ${shot.height}\n`);
            process.stdout.write(shot.rgb);
        }
        await program.stop();
        if (errors.length > 0) throw new Error(`errors on the page: ${errors.join('; ')}`);
    } finally {
        await browser.close();
    }
    process.exit(0);
}

main().catch((error) => {
    process.stderr.write(`browser_terminal: ${error.stack ?? error}\n`);
    process.exit(1);
});
