// The command lines of the e2e tests' node programs: options given as pairs "--name value".

// The options of argv over the defaults in wanted (a name given null has no default). An
// option not in wanted, or without its value, is told on standard error as the program's and
// exits with 2.
export function optionsOf(argv, wanted, program) {
    const options = { ...wanted };
    for (let i = 0; i < argv.length; i += 2) {
        const name = argv[i].replace(/^--/, '');
        if (!(name in options) || argv[i + 1] === undefined) {
            process.stderr.write(`${program}: unknown or incomplete option ${argv[i]}\n`);
            process.exit(2);
        }
        options[name] = argv[i + 1];
    }
    return options;
}
