// Sends one prompt to the first COUNT models of the gateway's list, WORKERS
// calls in flight at a time, whole answers; prints one line per call as it
// ends ("ok MODEL MS" or "fail MODEL MS REASON"), then the totals.
//
//   node chat_pool.mjs BASE_URL API_KEY WORKERS COUNT [PROMPT]
//
// The request body carries what tolvex-cli call-all sends (max_tokens 1024,
// temperature 0.7). A failed call is counted, not fatal; exit status 1 only
// when the list cannot be fetched or a size is not a positive integer.
import OpenAI from 'openai';

const [baseURL, apiKey, workersArg, countArg, prompt = 'hi'] = process.argv.slice(2);
const workers = Number.parseInt(workersArg, 10);
const count = Number.parseInt(countArg, 10);
if (!baseURL || !apiKey || !(workers > 0) || !(count > 0)) {
  console.error('usage: node chat_pool.mjs BASE_URL API_KEY WORKERS COUNT [PROMPT]');
  process.exit(2);
}

const client = new OpenAI({ baseURL: `${baseURL}/v1`, apiKey, maxRetries: 0 });

async function callOne(model) {
  const start = performance.now();
  try {
    const answer = await client.chat.completions.create({
      model,
      messages: [{ role: 'user', content: prompt }],
      max_tokens: 1024,
      temperature: 0.7,
    });
    const ms = (performance.now() - start).toFixed(1);
    return { ok: true, line: `ok ${model} ${ms} ${answer.choices[0]?.message?.content?.length ?? 0}` };
  } catch (err) {
    const ms = (performance.now() - start).toFixed(1);
    return { ok: false, line: `fail ${model} ${ms} ${err.message}` };
  }
}

// WORKERS loops share one cursor over the targets, so at most WORKERS calls
// are ever in flight and a slot is refilled the moment its call ends.
async function runPool(targets) {
  let next = 0;
  let failed = 0;
  const worker = async () => {
    while (next < targets.length) {
      const result = await callOne(targets[next++]);
      if (!result.ok) failed++;
      process.stdout.write(result.line + '\n');
    }
  };
  await Promise.all(Array.from({ length: Math.min(workers, targets.length) }, worker));
  return failed;
}

let targets;
try {
  targets = [];
  for await (const model of client.models.list()) {
    if (targets.length === count) break;
    targets.push(model.id);
  }
} catch (err) {
  console.error(`list failed: ${err.message}`);
  process.exit(1);
}

const start = performance.now();
const failed = await runPool(targets);
const seconds = ((performance.now() - start) / 1000).toFixed(3);
process.stdout.write(`calls ${targets.length} ok ${targets.length - failed} failed ${failed} seconds ${seconds}\n`);
