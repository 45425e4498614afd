// Reference side of the URL differential test (tests/unit/base/url_differential_linux_test.cpp):
// runs the WHATWG URL parser built into Node.js over a list of inputs and prints, for each, what
// it parsed to. One process handles every case, so the test stays fast.
//
// Usage: node url_reference.mjs <corpus.jsonl> [<generated.tsv>...]
//   corpus.jsonl  one case per line as a JSON array: ["input"] or ["input", "base"]; blank lines
//                 and lines starting with "//" are skipped.
//   generated.tsv one case per line: hex(UTF-8 input) TAB hex(UTF-8 base), or "-" for no base.
// Output, one line per case, fields separated by TAB, every text field hex-encoded UTF-8:
//   input base ok href protocol username password host hostname port pathname search hash origin
//   input base fail
import { readFileSync } from 'node:fs';

const hex = (text) => Buffer.from(text, 'utf8').toString('hex');
const unhex = (h) => Buffer.from(h, 'hex').toString('utf8');

const cases = [];
const [corpusPath, ...generatedPaths] = process.argv.slice(2);
if (!corpusPath) {
  process.stderr.write('usage: node url_reference.mjs <corpus.jsonl> [<generated.tsv>...]\n');
  process.exit(2);
}
readFileSync(corpusPath, 'utf8').split('\n').forEach((line, index) => {
  const trimmed = line.trim();
  if (trimmed === '' || trimmed.startsWith('//')) return;
  let entry;
  try {
    entry = JSON.parse(trimmed);
  } catch (e) {
    process.stderr.write(`${corpusPath}:${index + 1}: not JSON: ${e.message}\n`);
    process.exit(2);
  }
  // Round-trip through UTF-8 so lone surrogates become U+FFFD on both sides.
  cases.push([unhex(hex(entry[0])), entry.length > 1 ? unhex(hex(entry[1])) : null]);
});
for (const path of generatedPaths) {
  for (const line of readFileSync(path, 'utf8').split('\n')) {
    if (line === '') continue;
    const [input, base] = line.split('\t');
    cases.push([unhex(input), base === '-' ? null : unhex(base)]);
  }
}

const out = [];
for (const [input, base] of cases) {
  const head = `${hex(input)}\t${base === null ? '-' : hex(base)}`;
  let url;
  try {
    url = base === null ? new URL(input) : new URL(input, base);
  } catch {
    out.push(`${head}\tfail`);
    continue;
  }
  const fields = [url.href, url.protocol, url.username, url.password, url.host, url.hostname,
                  url.port, url.pathname, url.search, url.hash, url.origin];
  out.push(`${head}\tok\t${fields.map(hex).join('\t')}`);
}
process.stdout.write(out.join('\n') + '\n');
