// Lists the gateway's model IDs, one per line, through the SDK's model list.
//
//   node list_models.mjs BASE_URL API_KEY
//
// BASE_URL is the gateway's root, as tolvex-cli takes it (the SDK's base URL
// is that root followed by "/v1"). Exit status 1 on any failure.
import OpenAI from 'openai';

const [baseURL, apiKey] = process.argv.slice(2);
if (!baseURL || !apiKey) {
  console.error('usage: node list_models.mjs BASE_URL API_KEY');
  process.exit(2);
}

// No retries: the program it is measured against retries nothing.
const client = new OpenAI({ baseURL: `${baseURL}/v1`, apiKey, maxRetries: 0 });

try {
  const ids = [];
  for await (const model of client.models.list()) ids.push(model.id);
  // One write of the whole listing, the quickest way Node has to print it.
  process.stdout.write(ids.length ? ids.join('\n') + '\n' : '');
} catch (err) {
  console.error(`list failed: ${err.message}`);
  process.exitCode = 1;
}
