// Streams one chat answer to standard output, each piece as it arrives.
//
//   node stream_chat.mjs BASE_URL API_KEY MODEL [PROMPT]
//
// BASE_URL is the gateway's root, as tolvex-cli takes it. PROMPT defaults to
// "hi". A line feed follows the answer. Exit status 1 on any failure.
import OpenAI from 'openai';

const [baseURL, apiKey, model, prompt = 'hi'] = process.argv.slice(2);
if (!baseURL || !apiKey || !model) {
  console.error('usage: node stream_chat.mjs BASE_URL API_KEY MODEL [PROMPT]');
  process.exit(2);
}

const client = new OpenAI({ baseURL: `${baseURL}/v1`, apiKey, maxRetries: 0 });

try {
  const stream = await client.chat.completions.create({
    model,
    messages: [{ role: 'user', content: prompt }],
    stream: true,
  });
  for await (const chunk of stream) {
    const piece = chunk.choices[0]?.delta?.content;
    if (piece) process.stdout.write(piece);
  }
  process.stdout.write('\n');
} catch (err) {
  console.error(`stream failed: ${err.message}`);
  process.exitCode = 1;
}
