// Opens every layer of a USD export with two independent readers and checks
// what they read against the expectations that the export test wrote.
//
//   node check.mjs <export folder> <expect.json>
//
// tinyusdz loads each layer alone (it does not compose references across
// files reliably), three's USDAParser parses the main, prototype and
// materials layers (it ignores root "over" prims, so not the trace layers).
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [exportDir, expectPath] = process.argv.slice(2);
const expect = JSON.parse(readFileSync(expectPath, 'utf8'));
let failures = 0;

function check(ok, what) {
    if (!ok) {
        failures++;
        console.error('FAIL: ' + what);
    }
}

function sameNumbers(actual, expected) {
    const a = Array.from(actual);
    return a.length === expected.length && a.every((v, i) => Math.abs(v - expected[i]) <= 1e-6 * Math.max(1, Math.abs(expected[i])));
}

// tinyusdz is built for browsers: it runs under node when it believes it is
// in a renderer process and is given its wasm binary.
globalThis.window = globalThis;
process.type = 'renderer';
const tinyDir = join(here, 'node_modules', 'tinyusdz');
const { default: createTinyUSDZ } = await import(join(tinyDir, 'tinyusdz.js'));
const tiny = await createTinyUSDZ({ wasmBinary: readFileSync(join(tinyDir, 'tinyusdz.wasm')) });
const { USDAParser } = await import(join(here, 'node_modules', 'three', 'examples', 'jsm', 'loaders', 'usd', 'USDAParser.js'));

function tinyLayer(file) {
    const loader = new tiny.TinyUSDZLoaderNative();
    const ok = loader.loadAsLayerFromBinary(readFileSync(join(exportDir, file)), file);
    check(ok, `tinyusdz loads ${file} as a layer: ${ok ? '' : loader.error()}`);
    return loader;
}

function threeLayer(file) {
    try {
        return new USDAParser().parseData(readFileSync(join(exportDir, file), 'utf8')).specsByPath;
    } catch (e) {
        check(false, `three parses ${file}: ${e}`);
        return {};
    }
}

// References are relative to the layer that holds them.
function checkReferences(file, loader, expected) {
    const paths = Array.from(loader.extractReferencesAssetPaths());
    for (const ref of expected) {
        check(paths.includes(ref), `${file} references ${ref} (has ${JSON.stringify(paths)})`);
        check(existsSync(join(exportDir, dirname(file), ref)), `${ref} of ${file} exists on disk`);
    }
}

// Main layer.
{
    const loader = tinyLayer(expect.main.file);
    const text = loader.layerToString();
    for (const name of expect.main.prims) check(text.includes(`def Xform "${name}"`), `main layer has prim ${name}`);
    checkReferences(expect.main.file, loader, expect.main.references);
    const specs = threeLayer(expect.main.file);
    for (const name of expect.main.prims) check(specs['/' + name] !== undefined, `three reads prim /${name}`);
}

// Trace layers: the override prims and their time samples.
for (const trace of expect.traces) {
    const loader = tinyLayer(trace.file);
    const text = loader.layerToString();
    checkReferences(trace.file, loader, ["./" + expect.main.file]);
    for (const body of trace.bodies) {
        const start = text.indexOf(`over "${body.name}"`);
        check(start >= 0, `${trace.file} has over "${body.name}"`);
        const end = text.indexOf('\n}', start);
        const prim = text.slice(start, end);
        for (const [attr, keys] of Object.entries(body.keys)) {
            const block = prim.match(new RegExp(attr.replace(/[.:]/g, '\\$&') + '\\.timeSamples = \\{([^}]*)\\}'));
            check(block, `${body.name} has ${attr} samples`);
            if (!block) continue;
            const read = [...block[1].matchAll(/(-?\d+): ([^\n]*?),?\n/g)].map(m => [Number(m[1]), m[2]]);
            check(read.length === keys.length, `${body.name} ${attr}: ${read.length} keys, expected ${keys.length}`);
            keys.forEach(([time, value], i) => {
                if (!read[i]) return;
                check(read[i][0] === time, `${body.name} ${attr} key ${i} at ${read[i][0]}, expected ${time}`);
                if (typeof value === 'string') check(read[i][1] === `"${value}"`, `${body.name} ${attr} at ${time}: ${read[i][1]}`);
                else check(sameNumbers(read[i][1].replace(/[()]/g, '').split(',').map(Number), value), `${body.name} ${attr} at ${time}: ${read[i][1]}, expected ${value}`);
            });
        }
    }
}

// Prototype layers: the meshes as tinyusdz and three read them.
for (const proto of expect.protos) {
    const layer = tinyLayer(proto.file);
    checkReferences(proto.file, layer, proto.references);
    const loader = new tiny.TinyUSDZLoaderNative();
    check(loader.loadFromBinary(readFileSync(join(exportDir, proto.file)), proto.file), `tinyusdz loads the stage of ${proto.file}`);
    check(loader.numMeshes() === proto.meshes.length, `${proto.file}: ${loader.numMeshes()} meshes, expected ${proto.meshes.length}`);
    const specs = threeLayer(proto.file);
    // Every material prim where the layer puts it, beside the meshes.
    for (const name of proto.materials) {
        const path = `/BodyProto/${name}`;
        check(specs[path]?.fields.typeName === 'Material', `three reads the material ${path} of ${proto.file}`);
    }
    proto.meshes.forEach((mesh, i) => {
        if (i < loader.numMeshes()) {
            const m = loader.getMesh(i);
            check(sameNumbers(m.points, mesh.points), `${proto.file} mesh ${i} points ${Array.from(m.points)}`);
            check(sameNumbers(m.faceVertexCounts, mesh.counts), `${proto.file} mesh ${i} faceVertexCounts`);
            check(sameNumbers(m.faceVertexIndices, mesh.indices), `${proto.file} mesh ${i} faceVertexIndices`);
        }
        const path = `/BodyProto/${mesh.name}`;
        check(sameNumbers(specs[path + '.points']?.fields.default ?? [], mesh.points), `three reads ${path} points`);
        check(sameNumbers(specs[path + '.faceVertexCounts']?.fields.default ?? [], mesh.counts), `three reads ${path} counts`);
        check(sameNumbers(specs[path + '.faceVertexIndices']?.fields.default ?? [], mesh.indices), `three reads ${path} indices`);
    });
}

// Materials layers: the texture file and the references between the layers.
{
    const selected = tinyLayer(expect.selectedMaterials.file);
    checkReferences(expect.selectedMaterials.file, selected, expect.selectedMaterials.references);
    const selectedText = selected.layerToString();
    const selectedSpecs = threeLayer(expect.selectedMaterials.file);
    const specs = JSON.stringify(selectedSpecs);
    for (const ref of expect.selectedMaterials.references) check(specs.includes(`@${ref}@`), `three reads the reference ${ref}`);
    // Each material in the scope, referring to its shader network.
    for (const name of expect.selectedMaterials.materials) {
        check(selectedText.includes(`def Material "${name}"`), `tinyusdz reads the material ${name}`);
        const path = `/Selected_Materials/${name}`;
        const refs = selectedSpecs[path]?.fields.references ?? [];
        check(refs.some(ref => ref.endsWith(`</Tesu_Materials/Tesu_${name}>`)),
              `three reads ${path} with its reference (has ${JSON.stringify(selectedSpecs[path])})`);
    }

    const materials = tinyLayer(expect.materials.file);
    const text = materials.layerToString();
    check(text.includes(`asset inputs:file = @./${expect.materials.png}@`), `${expect.materials.file} names ./${expect.materials.png}`);
    check(existsSync(join(exportDir, dirname(expect.materials.file), expect.materials.png)), `${expect.materials.png} exists`);
    const files = Object.entries(threeLayer(expect.materials.file)).filter(([path]) => path.endsWith('.inputs:file'));
    check(files.length > 0 && files.every(([, spec]) => spec.fields.default === `./${expect.materials.png}`), 'three reads the texture file');
}

if (failures > 0) {
    console.error(`${failures} check(s) failed`);
    process.exit(1);
}
console.log('USD readers: every layer read as expected');
