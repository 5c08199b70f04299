// The client's type definitions (serve/client/client.d.ts) and its
// npm-style package: typed pages (typed/) compiled with tsc --strict
// against the package as an application installs it, as an ES module
// (Node's resolution and a bundler's) and as a plain script using the
// global; and the definitions held to what client.js and the card schema
// really have.
//
//   node client-types.test.mjs     (TypeScript from this folder's node_modules)
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {mkdtempSync, mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync, copyFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const clientFolder = fileURLToPath(new URL('../../serve/client/', import.meta.url));
const schema = JSON.parse(readFileSync(new URL('../../docs/reference/card.schema.json', import.meta.url), 'utf8'));
const types = readFileSync(join(clientFolder, 'client.d.ts'), 'utf8');
const tsc = join(here, 'node_modules', 'typescript', 'bin', 'tsc');

// A folder where the package is installed as an application would have it.
function application(packageType) {
  const folder = mkdtempSync(join(tmpdir(), 'client-types-'));
  mkdirSync(join(folder, 'node_modules'));
  symlinkSync(clientFolder, join(folder, 'node_modules', 'idcard-reader-client'), 'dir');
  writeFileSync(join(folder, 'package.json'), JSON.stringify({private: true, type: packageType}));
  for (const page of ['module-page.ts', 'script-page.ts']) copyFileSync(join(here, 'typed', page), join(folder, page));
  return folder;
}

function compile(folder, options, files) {
  writeFileSync(join(folder, 'tsconfig.json'), JSON.stringify({
    compilerOptions: {strict: true, noEmit: true, target: 'es2020', lib: ['es2020', 'dom'], types: [], ...options},
    files,
  }));
  return spawnSync(process.execPath, [tsc, '--project', folder, '--pretty', 'false'], {encoding: 'utf8'});
}

const compilations = [
  ['an ES module under Node\'s resolution', 'module', {module: 'nodenext', moduleResolution: 'nodenext'},
   ['module-page.ts']],
  ['an ES module and a plain script under a bundler\'s resolution', 'commonjs',
   {module: 'esnext', moduleResolution: 'bundler'}, ['module-page.ts', 'script-page.ts']],
];

for (const [name, packageType, options, files] of compilations) {
  test(`typed pages compile with tsc --strict: ${name}`, () => {
    const folder = application(packageType);
    try {
      const run = compile(folder, options, files);
      assert.equal(run.status, 0, `tsc failed:\n${run.stdout}${run.stderr}`);
    } finally {
      rmSync(folder, {recursive: true, force: true});
    }
  });
}

test('a misuse the types must catch fails the compile', () => {
  // Without its @ts-expect-error mark, a marked line is an error; and a mark
  // on a line that is no error is one too.
  const folder = application('commonjs');
  try {
    const page = readFileSync(join(folder, 'module-page.ts'), 'utf8');
    const rows = [
      ['a standard card has no permit number', '      // @ts-expect-error a standard card has no permit number\n', ''],
      ['a mark on a correct line', '  show(String(checked));\n', '  // @ts-expect-error\n  show(String(checked));\n'],
    ];
    for (const [name, mark, replacement] of rows) {
      assert.ok(page.includes(mark), name);
      writeFileSync(join(folder, 'module-page.ts'), page.replace(mark, replacement));
      const run = compile(folder, {module: 'esnext', moduleResolution: 'bundler'}, ['module-page.ts']);
      assert.notEqual(run.status, 0, `${name}: compiled`);
      assert.match(run.stdout, /module-page\.ts\(\d+,\d+\): error TS/, name);
    }
  } finally {
    rmSync(folder, {recursive: true, force: true});
  }
});

// The members of one interface of client.d.ts, by name, with those of the
// interfaces it extends (but CardCommon's, which every card has).
function members(interfaceName) {
  const match = new RegExp(`interface ${interfaceName}\\b(?: extends ([\\w, ]+))? \\{([\\s\\S]*?)\\n    \\}`)
    .exec(types);
  assert.ok(match, `client.d.ts has no interface ${interfaceName}`);
  const bases = match[1] ? match[1].split(',').map((base) => base.trim()).filter((base) => base !== 'CardCommon') : [];
  return [...match[2].matchAll(/^ {8}(\w+)\??:/gm)].map((found) => found[1]).concat(...bases.map(members));
}

function union(typeName) {
  const match = new RegExp(`type ${typeName} =([^;]*);`).exec(types);
  assert.ok(match, `client.d.ts has no type ${typeName}`);
  return [...match[1].matchAll(/'(\w+)'/g)].map((found) => found[1]).sort();
}

test('the declared functions are the ones client.js gives', () => {
  const api = createRequire(import.meta.url)(join(clientFolder, 'idcard-reader-client.js'));
  const declared = [...types.matchAll(/^ {4}function (\w+)\(/gm)].map((found) => found[1]).sort();
  assert.deepEqual(declared, Object.keys(api).sort());
});

test('the declared error codes are the ones client.js gives', () => {
  const script = readFileSync(join(clientFolder, 'idcard-reader-client.js'), 'utf8');
  const given = [...new Set([...script.matchAll(/failure\('(\w+)'/g)].map((found) => found[1]))].sort();
  assert.deepEqual(union('ErrorCode'), given);
});

test('the declared cards, steps and causes are the card schema\'s', () => {
  const common = members('CardCommon');
  const schemaCommon = Object.keys(schema.$defs.cardMembers.properties).filter((key) => key !== 'layout');
  assert.deepEqual([...common].sort(), [...schemaCommon].sort());
  for (const [typeName, definition] of [['StandardCard', 'standardLayout'], ['LayoutJCard', 'layoutJ'],
                                        ['LayoutICard', 'layoutI']]) {
    assert.deepEqual(members(typeName).sort(), Object.keys(schema.$defs[definition].properties).sort(), typeName);
  }
  assert.deepEqual(members('CardChecks').sort(), Object.keys(schema.$defs.checks.properties).sort());
  assert.deepEqual(union('ReadStep'), [...schema.$defs.stepFailure.properties.step.enum].sort());
  assert.deepEqual(union('PortCause'), [...schema.$defs.portProblem.properties.cause.enum].sort());
});

test('the package names its types and ships them', () => {
  const manifest = JSON.parse(readFileSync(join(clientFolder, 'package.json'), 'utf8'));
  assert.equal(manifest.types, 'client.d.ts');
  assert.equal(manifest.exports['.'].types, './client.d.ts');
  assert.equal(Object.keys(manifest.exports['.'])[0], 'types', 'the types condition must come first');
  assert.ok(manifest.files.includes('client.d.ts'));
});
