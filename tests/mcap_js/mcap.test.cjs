// fsrl's MCAP recordings read by the MCAP project's own TypeScript library
// (@mcap/core), their messages checked against the JSON events of the same
// replay, their schemas with a JSON Schema validator (ajv) and against
// Foxglove's published schemas (@foxglove/schemas).
//
//   FSRL=path/to/fsrl node --test mcap.test.cjs
//
// The input is a 200-scan simulated capture with lost and corrupted
// publications, a counter jump and a silence of 2 s.
"use strict";

const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { before, describe, test } = require("node:test");

const { McapIndexedReader, McapStreamReader } = require("@mcap/core");
const { crc32 } = require("@foxglove/crc");
const foxglove = require("@foxglove/schemas/jsonschema");
const Ajv = require("ajv");
const fzstd = require("fzstd");

const FSRL = process.env.FSRL;
const decompressHandlers = {
  zstd: (buffer, size) => fzstd.decompress(buffer, new Uint8Array(Number(size))),
};

function fsrl(args, options = {}) {
  const result = spawnSync(FSRL, args, { encoding: "utf8", maxBuffer: 1 << 30, ...options });
  if (result.error) throw result.error;
  return result;
}

function mustRun(args) {
  const result = fsrl(args);
  assert.equal(result.status, 0, `fsrl ${args.join(" ")}: ${result.stderr}`);
  return result;
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "fsrl-mcap-"));
const capture = path.join(dir, "faults.fsrlcap");
const files = { zstd: path.join(dir, "zstd.mcap"), none: path.join(dir, "none.mcap") };
let events; // the JSON events of the replay
let eventsText;
let summary;
let captureLines; // [t_us, group, hex]

function bytesOf(file) {
  const data = fs.readFileSync(file);
  return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
}

function readable(bytes) {
  return {
    size: async () => BigInt(bytes.byteLength),
    read: async (offset, length) => bytes.subarray(Number(offset), Number(offset + length)),
  };
}

async function readIndexed(file) {
  const bytes = bytesOf(file);
  const reader = await McapIndexedReader.Initialize({ readable: readable(bytes), decompressHandlers });
  const messages = [];
  for await (const message of reader.readMessages({ validateCrcs: true })) {
    messages.push(message);
  }
  return { reader, messages, bytes };
}

function readStream(file) {
  const reader = new McapStreamReader({ includeChunks: true, decompressHandlers, validateCrcs: true });
  reader.append(bytesOf(file));
  const records = [];
  for (let record; (record = reader.nextRecord()); ) {
    records.push(record);
  }
  assert.ok(reader.done(), "the stream reader reached the end of the file");
  return records;
}

const text = new TextDecoder();
function json(message) {
  return JSON.parse(text.decode(message.data));
}

// Messages by topic, parsed, with their log time in microseconds.
function byTopic(reader, messages) {
  const topics = {};
  for (const message of messages) {
    const topic = reader.channelsById.get(message.channelId).topic;
    (topics[topic] ??= []).push({ t_us: Number(message.logTime / 1000n), json: json(message), message });
  }
  return topics;
}

// The inputs, made at once (synchronously) for every test below.
{
  assert.ok(FSRL, "set FSRL to the fsrl program");
  mustRun([
    "simulate", "--scans", "200", "--seed", "5", "--drop-rate", "0.003", "--corrupt-rate", "0.003",
    "--counter-jump", "150", "--silence-from", "60", "--silence-scans", "40", "--out", capture,
  ]);
  const summaryFile = path.join(dir, "summary.json");
  const replay = mustRun([
    "replay", capture, "--format", "jsonl", "--summary-json", summaryFile, "--mcap", files.zstd,
  ]);
  eventsText = replay.stdout;
  events = eventsText.trim().split("\n").map((line) => JSON.parse(line));
  summary = JSON.parse(fs.readFileSync(summaryFile, "utf8"));
  const plain = mustRun([
    "replay", capture, "--format", "jsonl", "--mcap", files.none, "--mcap-compression", "none",
  ]);
  assert.equal(plain.stdout, eventsText);
  captureLines = fs
    .readFileSync(capture, "utf8")
    .split("\n")
    .filter((line) => line && !line.startsWith("#"))
    .map((line) => line.split(" "));
}

describe("the recording read with the indexed reader", () => {
  for (const compression of ["zstd", "none"]) {
    test(`${compression}: every CRC and index holds`, async () => {
      const { reader, messages, bytes } = await readIndexed(files[compression]);
      assert.equal(reader.header.profile, "fsrl");
      assert.match(reader.header.library, /^fsrl \d+\.\d+\.\d+$/);
      // The data section's CRC, which the indexed reader does not check.
      const dataEnd = Number(reader.footer.summaryStart) - 13;
      assert.equal(bytes[dataEnd], 0x0f);
      assert.equal(reader.dataSectionCrc, crc32(bytes.subarray(0, dataEnd)));
      assert.ok(reader.chunkIndexes.length > 3, "several chunks");
      for (const index of reader.chunkIndexes) {
        assert.equal(index.compression, compression === "none" ? "" : "zstd");
        assert.ok(index.messageIndexOffsets.size > 0);
      }
      // Statistics: the counts of what was read.
      const stats = reader.statistics;
      assert.equal(stats.messageCount, BigInt(messages.length));
      assert.equal(stats.chunkCount, reader.chunkIndexes.length);
      assert.equal(stats.channelCount, reader.channelsById.size);
      assert.equal(stats.schemaCount, reader.schemasById.size);
      const counts = new Map();
      for (const m of messages) counts.set(m.channelId, (counts.get(m.channelId) ?? 0n) + 1n);
      for (const [id] of reader.channelsById) {
        assert.equal(stats.channelMessageCounts.get(id) ?? 0n, counts.get(id) ?? 0n);
      }
      assert.equal(stats.messageStartTime, messages[0].logTime);
      assert.equal(stats.messageEndTime, messages[messages.length - 1].logTime);
    });
  }

  test("both compressions hold the same messages", async () => {
    const zstd = (await readIndexed(files.zstd)).messages;
    const none = (await readIndexed(files.none)).messages;
    assert.equal(zstd.length, none.length);
    zstd.forEach((m, i) => {
      assert.equal(m.logTime, none[i].logTime);
      assert.deepEqual(m.data, none[i].data);
    });
  });

  test("the same capture gives the same bytes", () => {
    const again = path.join(dir, "again.mcap");
    mustRun(["replay", capture, "--format", "jsonl", "--mcap", again]);
    assert.deepEqual(bytesOf(again), bytesOf(files.zstd));
  });
});

describe("every message equals the JSON event of the same replay", () => {
  let topics;
  before(async () => {
    const { reader, messages } = await readIndexed(files.zstd);
    topics = byTopic(reader, messages);
  });

  test("status", () => {
    const statuses = events.filter((e) => e.event === "status");
    assert.equal(statuses.length, summary.statuses_published);
    assert.deepEqual(topics["/fsrl/status"].map((m) => m.json), statuses);
    topics["/fsrl/status"].forEach((m, i) => assert.equal(m.t_us, statuses[i].t_us));
  });

  test("point cloud: one point per populated detection, in the sensor's frame", () => {
    const scans = events.filter((e) => e.event === "detections");
    const clouds = topics["/fsrl/detections"];
    assert.equal(scans.length, summary.scans_published);
    assert.equal(clouds.length, scans.length);
    const modes = ["kShortRange", "kNearRange", "kMidRange", "kLongRange"];
    const qualities = ["kLow", "kMid", "kHigh", "kUnknown"];
    clouds.forEach((cloud, i) => {
      const scan = scans[i];
      const c = cloud.json;
      assert.equal(cloud.t_us, scan.t_us);
      assert.deepEqual(c.timestamp, { sec: Math.floor(scan.t_us / 1e6), nsec: (scan.t_us % 1e6) * 1000 });
      assert.equal(c.frame_id, "fsrl");
      const field = Object.fromEntries(c.fields.map((f) => [f.name, f]));
      const data = Buffer.from(c.data, "base64");
      const populated = scan.detections.filter((d) => d.quality_aggregated !== "kUnknown");
      assert.equal(data.length, populated.length * c.point_stride);
      populated.forEach((d, p) => {
        const at = p * c.point_stride;
        const f32 = (name) => {
          assert.equal(field[name].type, 7);
          return data.readFloatLE(at + field[name].offset);
        };
        const u8 = (name) => {
          assert.equal(field[name].type, 1);
          return data.readUInt8(at + field[name].offset);
        };
        assert.equal(f32("range_rate"), Math.fround(d.range_rate));
        assert.equal(f32("snr"), Math.fround(d.snr));
        assert.equal(f32("rcs"), Math.fround(d.rcs));
        assert.equal(modes[u8("mode")], d.mode);
        assert.equal(qualities[u8("quality")], d.quality_aggregated);
        const ground = d.range * Math.cos(d.elevation);
        const close = (got, want) => assert.ok(Math.abs(got - want) <= 1e-5 * Math.max(1, Math.abs(want)), `${got} vs ${want}`);
        close(f32("x"), ground * Math.cos(d.azimuth));
        close(f32("y"), ground * Math.sin(d.azimuth));
        close(f32("z"), d.range * Math.sin(d.elevation));
      });
    });
  });

  test("frame transform: vehicle to sensor, whenever the mounting changes", () => {
    const changes = [];
    let last;
    for (const e of events.filter((e) => e.event === "detections")) {
      const m = e.info.mounting_information;
      const key = JSON.stringify(m);
      if (key !== last) changes.push({ t_us: e.t_us, m });
      last = key;
    }
    const transforms = topics["/fsrl/transform"];
    assert.equal(transforms.length, changes.length);
    assert.ok(transforms.length >= 1);
    transforms.forEach((t, i) => {
      const { m } = changes[i];
      assert.equal(t.t_us, changes[i].t_us);
      assert.equal(t.json.parent_frame_id, "vehicle");
      assert.equal(t.json.child_frame_id, "fsrl");
      assert.deepEqual(t.json.translation, { x: m.x_offset, y: m.y_offset, z: 0 });
      const r = t.json.rotation;
      assert.deepEqual([r.x, r.y], [0, 0]);
      // The yaw is a float32: the event's text reads back as that value.
      const yaw = Math.fround(m.phi_offset);
      assert.ok(Math.abs(r.z - Math.sin(yaw / 2)) < 1e-15);
      assert.ok(Math.abs(r.w - Math.cos(yaw / 2)) < 1e-15);
    });
  });

  test("communication loss: the periods of the summary", () => {
    const periods = [];
    for (const m of topics["/fsrl/communication_loss"] ?? []) {
      if (m.json.lost) {
        periods.push({ start_us: m.json.start_us, end_us: null });
      } else {
        assert.equal(m.json.start_us, periods[periods.length - 1].start_us);
        assert.equal(m.json.duration_us, m.json.end_us - m.json.start_us);
        periods[periods.length - 1].end_us = m.json.end_us;
      }
      assert.equal(m.t_us, m.json.lost ? m.json.start_us : m.json.end_us);
    }
    assert.ok(periods.length >= 1, "the silence shows as a loss");
    assert.deepEqual(periods, summary.communication_loss_periods);
  });

  test("E2E reads: the HAL's rejections, in the order the HAL reads", () => {
    const reads = topics["/fsrl/e2e"];
    const rejected = {};
    for (const r of reads.filter((r) => !r.json.accepted)) {
      rejected[r.json.extended] = (rejected[r.json.extended] ?? 0) + 1;
    }
    assert.deepEqual(rejected, summary.e2e_rejections);
    assert.ok(Object.keys(rejected).length >= 2, "more than one kind of rejection");
    // Per processing call: status 1, status 2, then the 40 detection groups.
    const calls = new Map();
    for (const r of reads) (calls.get(r.t_us) ?? calls.set(r.t_us, []).get(r.t_us)).push(r.json);
    const detection = (n) => `RSDS4Detn${String(5 * n).padStart(3, "0")}To${String(5 * n + 4).padStart(3, "0")}`;
    const order = ["RSDS4SigSts1", "RSDS4SigSts2", ...Array.from({ length: 40 }, (_, n) => detection(n))];
    for (const [t_us, call] of calls) {
      assert.deepEqual(call.map((r) => r.group), order, `call at ${t_us}`);
      for (const r of call) {
        assert.equal(r.t_us, t_us);
        if (r.accepted) assert.equal(r.code, "kSuccess");
        else assert.match(r.code, /^k(?!Success)/);
        if (r.accepted) assert.ok(["kE2eOk", "kE2eNoNewData"].includes(r.extended));
      }
    }
    // A processing call fails exactly when one of its reads was rejected;
    // those that read nothing are the ones in a communication loss, except
    // the call that found the loss: it read every group once (and used none).
    const failed = [...calls.values()].filter((call) => call.some((r) => !r.accepted));
    assert.equal(failed.length, summary.failed_calls);
    assert.ok(calls.size <= summary.processing_calls);
    for (const period of summary.communication_loss_periods) {
      assert.ok(calls.has(period.start_us), `the call that found the loss at ${period.start_us} read`);
    }
  });

  test("publications: the capture's lines", () => {
    const publications = topics["/fsrl/publications"];
    assert.equal(publications.length, captureLines.length);
    assert.equal(publications.length, summary.publications);
    publications.forEach((p, i) => {
      const [t_us, group, hex] = captureLines[i];
      assert.deepEqual([p.t_us, p.json.group, p.json.bytes, p.json.length], [Number(t_us), group, hex, hex.length / 2]);
    });
  });

  test("log and publish times are equal", () => {
    for (const list of Object.values(topics)) {
      for (const m of list) assert.equal(m.message.publishTime, m.message.logTime);
    }
  });
});

describe("the stream reader", () => {
  for (const compression of ["zstd", "none"]) {
    test(`${compression}: reads record by record to the end`, async () => {
      const records = readStream(files[compression]);
      const types = new Set(records.map((r) => r.type));
      for (const type of ["Header", "Schema", "Channel", "Message", "Chunk", "MessageIndex", "DataEnd",
        "Statistics", "ChunkIndex", "SummaryOffset", "Footer"]) {
        assert.ok(types.has(type), type);
      }
      const { messages, reader } = await readIndexed(files[compression]);
      const streamed = records.filter((r) => r.type === "Message");
      assert.equal(streamed.length, messages.length);
      assert.equal(records.filter((r) => r.type === "Chunk").length, reader.chunkIndexes.length);
      // The data end's CRC, checked by the stream reader, is there.
      assert.notEqual(records.find((r) => r.type === "DataEnd").dataSectionCrc, 0);
    });
  }
});

describe("the schemas", () => {
  test("each schema validates its messages; Foxglove's validate theirs", async () => {
    const { reader, messages } = await readIndexed(files.zstd);
    const ajv = new Ajv({ strict: false, allErrors: true });
    const validators = new Map();
    for (const [id, channel] of reader.channelsById) {
      const schema = reader.schemasById.get(channel.schemaId);
      assert.equal(schema.encoding, "jsonschema");
      assert.equal(channel.messageEncoding, "json");
      validators.set(id, ajv.compile(JSON.parse(text.decode(schema.data))));
    }
    const known = {
      "foxglove.PointCloud": ajv.compile(foxglove.PointCloud),
      "foxglove.FrameTransform": ajv.compile(foxglove.FrameTransform),
    };
    const names = new Set();
    for (const message of messages) {
      const channel = reader.channelsById.get(message.channelId);
      const name = reader.schemasById.get(channel.schemaId).name;
      names.add(name);
      const value = json(message);
      const own = validators.get(message.channelId);
      assert.ok(own(value), `${channel.topic}: ${ajv.errorsText(own.errors)}`);
      if (known[name]) assert.ok(known[name](value), `${name}: ${ajv.errorsText(known[name].errors)}`);
    }
    assert.deepEqual([...names].sort(), [
      "foxglove.FrameTransform", "foxglove.PointCloud", "fsrl.CommunicationLoss", "fsrl.E2eRead",
      "fsrl.GroupPublication", "fsrl.RadarStatus",
    ]);
    // The status schema names every member and enumerator the events have.
    const status = reader.schemasById.get([...reader.channelsById.values()].find((c) => c.topic === "/fsrl/status").schemaId);
    const statusSchema = JSON.parse(text.decode(status.data));
    const event = events.find((e) => e.event === "status");
    const members = (schema, value) => {
      assert.deepEqual(Object.keys(value).filter((k) => !(k in schema.properties)), []);
      assert.deepEqual(schema.required.filter((k) => !(k in value)), []);
    };
    members(statusSchema, event);
    members(statusSchema.properties.fault_reason, event.fault_reason);
    assert.equal(ajv.compile(statusSchema)({ ...event, blockage: "kSomethingElse" }), false);
  });
});

describe("fsrl replay of a recording", () => {
  test("gives the events and summary of the capture it came from", () => {
    for (const compression of ["zstd", "none"]) {
      const summaryFile = path.join(dir, `summary-${compression}.json`);
      const replay = mustRun(["replay", files[compression], "--format", "jsonl", "--summary-json", summaryFile]);
      assert.equal(replay.stdout, eventsText);
      assert.deepEqual(JSON.parse(fs.readFileSync(summaryFile, "utf8")), summary);
    }
  });

  test("a file cut at a chunk or inside a record: exit 2, a clear error, what was read replayed", async () => {
    const { reader, bytes } = await readIndexed(files.zstd);
    const chunk = reader.chunkIndexes[Math.floor(reader.chunkIndexes.length / 2)];
    const cuts = {
      "at a chunk": Number(chunk.chunkStartOffset),
      "inside a chunk": Number(chunk.chunkStartOffset) + 100,
      "inside a record's header": Number(chunk.chunkStartOffset) + 4,
    };
    const full = eventsText.trim().split("\n");
    for (const [where, cut] of Object.entries(cuts)) {
      const file = path.join(dir, `cut-${cut}.mcap`);
      fs.writeFileSync(file, bytes.subarray(0, cut));
      const summaryFile = path.join(dir, `cut-${cut}.json`);
      const replay = fsrl(["replay", file, "--format", "jsonl", "--summary-json", summaryFile]);
      assert.equal(replay.status, 2, `${where}: ${replay.stderr}`);
      assert.match(replay.stderr, new RegExp(`${file.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}:\\d+: the file ends at byte ${cut}\\b.*cut short`), where);
      const got = replay.stdout.trim().split("\n");
      assert.ok(got.length > 10 && got.length < full.length, `${where}: ${got.length} events`);
      // All but the events of the last processing call are the full replay's.
      const last = JSON.parse(got[got.length - 1]).t_us;
      const before = got.filter((line) => JSON.parse(line).t_us < last);
      assert.deepEqual(before, full.slice(0, before.length), where);
      const cutSummary = JSON.parse(fs.readFileSync(summaryFile, "utf8"));
      assert.ok(cutSummary.publications > 0 && cutSummary.publications < summary.publications, where);
      assert.equal(cutSummary.stopped_at_line, cutSummary.publications + 1, where);
    }
  });
});

describe("fsrl replay --mcap", () => {
  test("an empty capture gives a valid recording without messages", async () => {
    const empty = path.join(dir, "empty.fsrlcap");
    const file = path.join(dir, "empty.mcap");
    fs.writeFileSync(empty, "# fsrl-capture 1\n");
    mustRun(["replay", empty, "--mcap", file]);
    assert.equal(readStream(file).filter((r) => r.type === "Message").length, 0);
    const { reader, messages } = await readIndexed(file);
    assert.equal(messages.length, 0);
    assert.equal(reader.statistics.messageCount, 0n);
    assert.equal(reader.channelsById.size, 6);
  });

  test("bad options and files: exit 2, before any work", () => {
    const cases = [
      { args: ["--mcap-compression", "none"], status: 2, message: /--mcap-compression requires --mcap/ },
      { args: ["--mcap", path.join(dir, "x.mcap"), "--mcap-compression", "lz4"], status: 2, message: /lz4/ },
      { args: ["--mcap", path.join(dir, "no-such-dir", "x.mcap")], status: 2, message: /cannot write the MCAP recording/ },
    ];
    for (const c of cases) {
      const result = fsrl(["replay", capture, "--format", "jsonl", ...c.args]);
      assert.equal(result.status, c.status, c.args.join(" "));
      assert.match(result.stderr, c.message);
    }
    // The input itself is refused and left as it was.
    const copy = path.join(dir, "copy.mcap");
    fs.copyFileSync(files.zstd, copy);
    const result = fsrl(["replay", copy, "--mcap", copy]);
    assert.equal(result.status, 2);
    assert.match(result.stderr, /names the input/);
    assert.deepEqual(bytesOf(copy), bytesOf(files.zstd));
  });
});

describe("fsrl run", () => {
  test("records a live run that reads back and replays", async () => {
    const file = path.join(dir, "run.mcap");
    const summaryFile = path.join(dir, "run.json");
    mustRun(["run", "--scans", "12", "--cycle-ms", "10", "--format", "jsonl", "--summary-json", summaryFile, "--mcap", file]);
    const runSummary = JSON.parse(fs.readFileSync(summaryFile, "utf8"));
    readStream(file);
    const { reader, messages } = await readIndexed(file);
    const topics = byTopic(reader, messages);
    assert.equal(topics["/fsrl/publications"].length, runSummary.publications);
    assert.equal(topics["/fsrl/status"].length, runSummary.statuses_published);
    assert.equal((topics["/fsrl/detections"] ?? []).length, runSummary.scans_published);
    const times = messages.map((m) => m.logTime);
    assert.deepEqual(times, [...times].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)));
    const replay = mustRun(["replay", file, "--format", "jsonl"]);
    assert.ok(replay.stdout.includes('"event":"detections"'));
  });
});
