// Every golden parameter schema of the MCP tools (service/src/mcp/testdata/*.schema.json) is a
// valid draft 2020-12 schema describing an object. Strict mode is off: "nullable" and the
// number formats are published for clients and are no keywords of the draft.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import Ajv2020 from 'ajv/dist/2020.js';

const testdata = join(dirname(fileURLToPath(import.meta.url)), '../../../service/src/mcp/testdata');
const files = readdirSync(testdata).filter((f) => f.endsWith('.schema.json'));

test('the golden schemas compile as draft 2020-12 object schemas', () => {
  assert.ok(files.length >= 12, `only ${files.length} schema files`);
  const ajv = new Ajv2020({ strict: false, validateFormats: false });
  for (const file of files) {
    const schema = JSON.parse(readFileSync(join(testdata, file), 'utf8'));
    assert.equal(schema.type, 'object', file);
    assert.equal(schema.$schema, 'https://json-schema.org/draft/2020-12/schema', file);
    assert.ok(ajv.validateSchema(schema), `${file}: ${ajv.errorsText(ajv.errors)}`);
    ajv.compile(schema); // references such as #/$defs/<Name> resolve
  }
});

test('a published schema accepts what the reader accepts', () => {
  const ajv = new Ajv2020({ strict: false, validateFormats: false });
  const query = ajv.compile(JSON.parse(readFileSync(join(testdata, 'QueryAssetsParams.schema.json'), 'utf8')));
  assert.ok(query({}));
  assert.ok(query({ limit: 10, latitude: 59, has_location: true, unknown: [1] }));
  assert.ok(!query({ limit: -1 }));
  assert.ok(!query({ has_location: 'true' }));
  const search = ajv.compile(
    JSON.parse(readFileSync(join(testdata, 'SearchTranscriptionsParams.schema.json'), 'utf8')),
  );
  assert.ok(!search({}));
  assert.ok(search({ query: '' }));
});

test("the tool families' schemas leave limits and words to the handlers", () => {
  const ajv = new Ajv2020({ strict: false, validateFormats: false });
  const schema = (name) => ajv.compile(JSON.parse(readFileSync(join(testdata, `${name}.schema.json`), 'utf8')));
  const companies = schema('NafCompaniesParams');
  assert.ok(companies({ market: 'se', sector: '62' }));
  assert.ok(companies({}));
  assert.ok(!companies({ limit: -1 }));
  assert.ok(schema('ScheduleRoundParams')({ instruction: 'x'.repeat(2001) }));
  assert.ok(schema('AttachPhotosParams')({ uuids: Array.from({ length: 11 }, (_, i) => `U-${i}`) }));
  assert.ok(schema('OpenReviewParams')({ paths: [] }));
  assert.ok(schema('UpdateConfigParams')({ updates: 5 }));
  assert.ok(schema('PeriodCloseUpsertMaterialParams')({ line_key: 'k', sort_order: -1 }));
  assert.ok(!schema('PeriodCloseUpsertMaterialParams')({ period: '2026-05' }));
  const ask = schema('AskQuestionParams');
  assert.ok(ask({ question: 'q', suggested_actions: [{ label: 'Yes', answer: null }] }));
  assert.ok(!ask({ question: 'q', suggested_actions: [{ answer: 'a' }] }));
  assert.ok(
    schema('AddDeviceSourceParams')({ identity_id: 'i', device_name: 'd', label: 'l', partitions: [{ name: 'main' }] }),
  );
});
