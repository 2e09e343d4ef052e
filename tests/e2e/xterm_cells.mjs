// How a terminal of xterm.js shows its screen, cell by cell: shared by the headless terminal
// of the e2e tests (xterm_screen.mjs) and the browser test of the web page (web_e2e.mjs).

export function colour(mode, value) {
    if (mode === 'default') return null;
    if (mode === 'rgb') return '#' + value.toString(16).padStart(6, '0');
    return value;
}

export function colourOf(cell, side) {
    if (side === 'fg') {
        if (cell.isFgDefault()) return null;
        return colour(cell.isFgRGB() ? 'rgb' : 'palette', cell.getFgColor());
    }
    if (cell.isBgDefault()) return null;
    return colour(cell.isBgRGB() ? 'rgb' : 'palette', cell.getBgColor());
}

// The cells of the terminal's screen, row by row, each [glyph, fg, bg]. Self-contained with
// colour and colourOf, so that a browser test can run the three in the page itself.
export function cellsOf(term) {
    const buffer = term.buffer.active;
    const lines = [];
    const cell = buffer.getNullCell();
    for (let row = 0; row < term.rows; ++row) {
        const line = buffer.getLine(buffer.viewportY + row);
        const cells = [];
        for (let column = 0; column < term.cols; ++column) {
            line.getCell(column, cell);
            const glyph = cell.getWidth() === 0 ? '' : cell.getChars() || ' ';
            const inverse = cell.isInverse() !== 0;
            const fg = colourOf(cell, 'fg');
            const bg = colourOf(cell, 'bg');
            cells.push(inverse ? [glyph, bg, fg] : [glyph, fg, bg]);
        }
        lines.push(cells);
    }
    return lines;
}
