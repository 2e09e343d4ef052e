// zqview in a web page: the WebAssembly build draws and encodes each frame, xterm.js shows its
// bytes. The query sets the size (?columns=100&lines=32), the model (?torus=RINGSxSIDES) and
// a timing run (?bench=FRAMES: that many frames back to back, their rate in window.zqBench).
'use strict';

const keyCodes = { '\x1b[A': 0x110000, '\x1b[B': 0x110001, '\x1b[D': 0x110002, '\x1b[C': 0x110003,
                   '\x1bOA': 0x110000, '\x1bOB': 0x110001, '\x1bOD': 0x110002, '\x1bOC': 0x110003 };
const mouseButton = { left: 0, wheelUp: 3, wheelDown: 4 };
const mouseAction = { press: 0, drag: 1, release: 2 };
const frameDelayMs = 25; // zqview's own

function sizeFromQuery(query) {
    const number = (name, fallback) => {
        const value = Number.parseInt(query.get(name) ?? '', 10);
        return Number.isInteger(value) && value > 1 && value <= 1000 ? value : fallback;
    };
    return { columns: number('columns', 100), lines: number('lines', 32) };
}

function torusFromQuery(query) {
    const match = /^([1-9][0-9]{0,4})x([1-9][0-9]{0,4})$/.exec(query.get('torus') ?? '');
    return match ? [Number(match[1]), Number(match[2])] : [0, 0];
}

async function main() {
    const query = new URLSearchParams(location.search);
    const { columns, lines } = sizeFromQuery(query);
    // One line below the picture for messages: the encoder ends every row in a newline.
    const term = new Terminal({ cols: columns, rows: lines + 1, convertEol: true,
                                fontSize: 14, cursorBlink: false });
    term.open(document.getElementById('terminal'));
    term.write('\x1b[?25l');
    window.zqTerm = term;
    const zq = await createZq();
    const [rings, sides] = torusFromQuery(query);
    if (zq._zq_web_start(columns, lines, rings, sides) !== 0) {
        term.write('zqview: out of memory for the grid');
        return;
    }
    const lengthPointer = zq._malloc(4);
    let stopped = false;

    const say = (text) => term.write(`\x1b[${lines + 1};1H\x1b[2K${text}`);
    const writeFrame = () => new Promise((resolve) => {
        const bytes = zq._zq_web_frame(lengthPointer);
        const length = zq.HEAPU32[lengthPointer >> 2];
        if (bytes === 0) { resolve(); return; }
        term.write('\x1b[H', () => {});
        term.write(zq.HEAPU8.slice(bytes, bytes + length), resolve);
    });

    term.onData((data) => {
        if (data in keyCodes) zq._zq_web_key(keyCodes[data]);
        else for (const character of data) zq._zq_web_key(character.codePointAt(0));
        if (zq._zq_web_quit()) { stopped = true; say('zqview: stopped (reload the page)'); }
    });

    const screen = term.element.querySelector('.xterm-screen');
    const cellAt = (event) => {
        const box = screen.getBoundingClientRect();
        return [Math.floor((event.clientX - box.left) * term.cols / box.width),
                Math.floor((event.clientY - box.top) * term.rows / box.height)];
    };
    let held = false;
    // Taken before xterm.js's selection, which would swallow the press.
    term.element.addEventListener('mousedown', (event) => {
        if (event.button !== 0) return;
        held = true;
        zq._zq_web_mouse(mouseButton.left, mouseAction.press, ...cellAt(event));
    }, true);
    window.addEventListener('mousemove', (event) => {
        if (held) zq._zq_web_mouse(mouseButton.left, mouseAction.drag, ...cellAt(event));
    }, true);
    window.addEventListener('mouseup', (event) => {
        if (!held) return;
        held = false;
        zq._zq_web_mouse(mouseButton.left, mouseAction.release, ...cellAt(event));
    }, true);
    screen.addEventListener('wheel', (event) => {
        event.preventDefault();
        const button = event.deltaY < 0 ? mouseButton.wheelUp : mouseButton.wheelDown;
        zq._zq_web_mouse(button, mouseAction.press, ...cellAt(event));
    }, { passive: false });

    document.addEventListener('dragover', (event) => event.preventDefault());
    document.addEventListener('drop', async (event) => {
        event.preventDefault();
        const file = event.dataTransfer.files[0];
        if (!file) return;
        const data = new Uint8Array(await file.arrayBuffer());
        const pointer = zq._malloc(Math.max(data.length, 1));
        zq.HEAPU8.set(data, pointer);
        const loaded = zq.ccall('zq_web_load', 'number', ['string', 'number', 'number'],
                                [file.name, pointer, data.length]);
        zq._free(pointer);
        say(loaded === 0 ? '' : `zqview: ${zq.UTF8ToString(zq._zq_web_message())}`);
    });

    const benchFrames = Number.parseInt(query.get('bench') ?? '', 10);
    if (benchFrames > 0) {
        const start = performance.now();
        for (let frame = 0; frame < benchFrames; ++frame) await writeFrame();
        window.zqBench = { frames: benchFrames, seconds: (performance.now() - start) / 1000 };
        return;
    }
    const loop = async () => {
        if (stopped) return;
        await writeFrame();
        window.zqFramesShown = (window.zqFramesShown ?? 0) + 1;
        setTimeout(loop, frameDelayMs);
    };
    loop();
}

main();
