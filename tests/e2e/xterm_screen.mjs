// A headless terminal for the end-to-end tests: feeds it a program's bytes and prints what its
// screen shows, as JSON, so that a test reads glyphs and colours back from a terminal that
// keeps every character (tmux drops the newest block characters).
//
//   node xterm_screen.mjs --raw COLSxROWS [--onlcr] [FILE]
//                              feeds the bytes of FILE (or standard input) to a terminal of that
//                              size and prints its screen; with --onlcr each newline is preceded
//                              by a carriage return, as a terminal's line discipline does
//   node xterm_screen.mjs --cast [--each] [FILE]   replays an asciicast v2 recording ("o" output,
//                                                  "r" resizes as "COLSxROWS"); prints the screen
//                                                  at the end, or with --each after every event
//
// Each screen is one line of JSON:
//   {"event": index or null, "time": seconds or null, "cols": C, "rows": R,
//    "cursor": [row, column], "lines": [[[glyph, fg, bg], ...], ...]}
// glyph is the character in the cell ("" for the second half of a wide one, " " when empty);
// a colour is null for the terminal's own, a number for a palette colour (0 to 255), or
// "#rrggbb" for a true colour.
//
// Exit status: 0, 2 for a command line it cannot use, 3 for input it cannot read (a cast that
// does not parse: the line is named). When @xterm/headless is not installed it exits with 77,
// which ctest counts as a skip.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

import { cellsOf } from './xterm_cells.mjs';

const require = createRequire(import.meta.url);
let Terminal;
try {
    ({ Terminal } = require('@xterm/headless'));
} catch {
    process.stderr.write('xterm_screen: @xterm/headless is not installed (npm ci in tests/e2e)\n');
    process.exit(77);
}

function fail(status, message) {
    process.stderr.write(`xterm_screen: ${message}\n`);
    process.exit(status);
}

function parseSize(text) {
    const match = /^([1-9][0-9]{0,3})x([1-9][0-9]{0,3})$/.exec(text ?? '');
    if (!match) fail(2, `a size is COLSxROWS, not ${JSON.stringify(text)}`);
    return [Number(match[1]), Number(match[2])];
}

function screen(term, event, time) {
    const buffer = term.buffer.active;
    return JSON.stringify({
        event, time, cols: term.cols, rows: term.rows,
        cursor: [buffer.cursorY, buffer.cursorX], lines: cellsOf(term),
    });
}

function write(term, data) {
    return new Promise((resolve) => term.write(data, resolve));
}

function readInput(file) {
    try {
        return readFileSync(file ?? 0);
    } catch (error) {
        fail(3, `cannot read ${file ?? 'standard input'}: ${error.message}`);
    }
}

async function replayRaw(size, onlcr, file) {
    const [cols, rows] = parseSize(size);
    const term = new Terminal({ cols, rows, allowProposedApi: true, scrollback: 0, convertEol: onlcr });
    await write(term, new Uint8Array(readInput(file)));
    process.stdout.write(screen(term, null, null) + '\n');
}

async function replayCast(each, file) {
    const text = readInput(file).toString('utf8');
    const lines = text.split('\n');
    let header;
    try {
        header = JSON.parse(lines[0]);
    } catch {
        fail(3, 'line 1: the header is not JSON');
    }
    if (header?.version !== 2 || !Number.isInteger(header.width) || !Number.isInteger(header.height))
        fail(3, 'line 1: not an asciicast v2 header with width and height');
    const term = new Terminal({
        cols: header.width, rows: header.height, allowProposedApi: true, scrollback: 0,
    });
    const out = [];
    for (let i = 1; i < lines.length; ++i) {
        if (lines[i] === '') continue;
        let event;
        try {
            event = JSON.parse(lines[i]);
        } catch {
            fail(3, `line ${i + 1}: not JSON`);
        }
        const [time, kind, data] = event;
        if (typeof time !== 'number' || typeof data !== 'string') fail(3, `line ${i + 1}: not an event`);
        if (kind === 'o') {
            await write(term, data);
        } else if (kind === 'r') {
            const [cols, rows] = parseSize(data);
            term.resize(cols, rows);
        } else {
            continue;
        }
        if (each) out.push(screen(term, i, time));
    }
    if (!each) out.push(screen(term, null, null));
    process.stdout.write(out.join('\n') + '\n');
}

const args = process.argv.slice(2);
if (args[0] === '--raw') {
    const onlcr = args[2] === '--onlcr';
    await replayRaw(args[1], onlcr, args[onlcr ? 3 : 2]);
} else if (args[0] === '--cast') {
    const each = args[1] === '--each';
    await replayCast(each, args[each ? 2 : 1]);
} else {
    fail(2, 'usage: xterm_screen.mjs --raw COLSxROWS [--onlcr] [FILE] | --cast [--each] [FILE]');
}
