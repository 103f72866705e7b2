/*
 * Builds the answer to one chat request from a model's configured behaviour. BuildChatResponse
 * lets a drawn fault rewrite a copy of the behaviour, then takes the first branch that fits:
 * refusing stream_options, a fixed status or body, an event stream, a raw body, or an ordinary
 * JSON answer. The stream and the ordinary answer both take their text from AnswerPieces, so the
 * same settings give the same words either way. Delays and connection options are copied onto the
 * response last and therefore apply to every branch.
 */
#include "chat_answer.h"

#include <vector>

#include "text_util.h"

namespace fake {
namespace {

// Fixed rather than read from the clock, so this member is the same in every run.
constexpr long long kCreated = 1700000000;
// How often a byte is written while a stream withholds its line feeds.
constexpr int kNoNewlineTickMs = 100;

// Zero or negative `times` gives an empty string; the check must precede the cast, which would
// turn a negative number into a huge size.
std::string Repeat(const std::string& s, long long times) {
  std::string out;
  if (times <= 0) return out;
  out.reserve(s.size() * static_cast<size_t>(times));
  for (long long i = 0; i < times; ++i) out += s;
  return out;
}

// Splits `text` before each space, so "Hello from X." gives "Hello", " from", " X.".
std::vector<std::string> SplitAtSpaces(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // Starts at 1 so that a leading space stays with the first word instead of producing an empty
  // piece.
  for (size_t i = 1; i < text.size(); ++i) {
    // Only the first space of a run splits: "a  b" gives "a" and "  b". No character is lost, so
    // joining the pieces restores the text.
    if (text[i] == ' ' && text[i - 1] != ' ') {
      pieces.push_back(text.substr(start, i - start));
      start = i;
    }
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

// The stream pieces of the answer; the whole answer is their concatenation.
std::vector<std::string> AnswerPieces(const Behaviour& b, const std::string& model) {
  // Explicit chunks win over chunk_count, which wins over content. A chunk_count of 2 gives "t1 "
  // and "t2 ".
  if (b.chunks) return *b.chunks;
  if (b.chunk_count) {
    std::vector<std::string> pieces;
    for (int i = 1; i <= *b.chunk_count; ++i) pieces.push_back("t" + std::to_string(i) + " ");
    return pieces;
  }
  std::string text = b.content.value_or("Hello from " + model + ".");
  // Repeated content stays in one piece, so a stream sends it as one event and the default
  // completion count is 1.
  if (b.content_repeat) return {Repeat(text, *b.content_repeat)};
  return SplitAtSpaces(text);
}

std::string Join(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += p;
  return out;
}

std::string WholeJson(const Behaviour& b, const ChatCall& call,
                      const std::vector<std::string>& pieces) {
  long long prompt = b.prompt_tokens.value_or(call.prompt_words);
  // Each piece counts as one token unless the behaviour sets a number: "Hello from X." is three
  // pieces, hence 3.
  long long completion = b.completion_tokens.value_or(static_cast<long long>(pieces.size()));
  std::string j = "{\"id\":\"chatcmpl-" + std::to_string(call.id) +
                  "\",\"object\":\"chat.completion\",\"created\":" + std::to_string(kCreated) +
                  ",\"model\":";
  AppendJsonRaw(&j, call.model);
  j += ",\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\",\"content\":";
  AppendJsonRaw(&j, Join(pieces));
  // The extra members belong partly inside the message object and partly after it, so this line
  // closes the message itself; the next line closes it for the short form.
  if (call.real_shapes) j += ",\"refusal\":null,\"annotations\":[]},\"logprobs\":null";
  if (!call.real_shapes) j += "}";
  j += ",\"finish_reason\":\"stop\"}],\"usage\":{\"prompt_tokens\":" + std::to_string(prompt) +
       ",\"completion_tokens\":" + std::to_string(completion) +
       ",\"total_tokens\":" + std::to_string(prompt + completion);
  if (call.real_shapes) {
    j += ",\"prompt_tokens_details\":{\"cached_tokens\":0,\"audio_tokens\":0},"
         "\"completion_tokens_details\":{\"reasoning_tokens\":0,\"audio_tokens\":0,"
         "\"accepted_prediction_tokens\":0,\"rejected_prediction_tokens\":0}},"
         "\"service_tier\":\"default\",\"system_fingerprint\":\"fp_7d1c2b9e4a\"}";
  } else {
    j += "}}";
  }
  return j;
}

std::string ChunkEvent(const ChatCall& call, const std::string& piece,
                       const char* member = "content") {
  std::string e =
      "data: {\"id\":\"chatcmpl-" + std::to_string(call.id) +
      "\",\"object\":\"chat.completion.chunk\",\"created\":" + std::to_string(kCreated) +
      ",\"model\":";
  AppendJsonRaw(&e, call.model);
  if (call.real_shapes)
    e += ",\"service_tier\":\"default\",\"system_fingerprint\":\"fp_7d1c2b9e4a\"";
  // `member` selects the kind of text in the delta: "content" for the answer, "reasoning_content"
  // for reasoning. The blank line at the end of the event is what completes it for the reader.
  e += ",\"choices\":[{\"index\":0,\"delta\":{\"" + std::string(member) + "\":";
  AppendJsonRaw(&e, piece);
  // The padding is 2 to 8 characters long: "Hello" has 5 bytes, so it gets 2 + 5 = 7. Eight is
  // also the length of the literal, so the modulus and the literal must be changed together.
  if (call.real_shapes) {
    // The padding hosted services add so that event sizes do not give the text away.
    e += "},\"logprobs\":null,\"finish_reason\":null}],\"usage\":null,\"obfuscation\":\"" +
         std::string("xJ3kQ9wZ").substr(0, 2 + piece.size() % 7) + "\"}\n\n";
  } else {
    e += "}}]}\n\n";
  }
  return e;
}

// The closing events of a stream answer: the finish reason, and the usage
// when the request asked for it.
void AddStreamEnd(const Behaviour& b, const ChatCall& call, std::size_t pieces,
                  std::size_t reasoning, std::vector<std::string>* events) {
  events->push_back("data: {\"id\":\"chatcmpl-" + std::to_string(call.id) +
                    "\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
                    "\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n");
  // Usage needs both the request's include_usage and a behaviour that does not switch it off; an
  // unset stream_usage counts as on.
  if (!call.include_usage || !b.stream_usage.value_or(true)) return;
  const long long prompt = b.prompt_tokens.value_or(call.prompt_words);
  // Reasoning counts towards completion: 3 answer pieces and 2 reasoning pieces give 5, with 2 of
  // them listed as reasoning_tokens.
  const long long completion =
      b.completion_tokens.value_or(static_cast<long long>(pieces + reasoning));
  events->push_back(
      "data: {\"id\":\"chatcmpl-" + std::to_string(call.id) +
      "\",\"object\":\"chat.completion.chunk\",\"choices\":[],\"usage\":{"
      "\"prompt_tokens\":" +
      std::to_string(prompt) + ",\"completion_tokens\":" + std::to_string(completion) +
      ",\"total_tokens\":" + std::to_string(prompt + completion) +
      ",\"completion_tokens_details\":{\"reasoning_tokens\":" + std::to_string(reasoning) +
      "}}}\n\n");
}

// Rewrites `b` so that it carries out `fault`.
Behaviour ApplyFault(Behaviour b, Fault fault) {
  // Works on a copy, so the configured behaviour is unchanged for the next request. Each fault
  // only sets options that BuildChatResponse already understands.
  switch (fault) {
    case Fault::kNone:
      break;
    case Fault::kStatus500:
      b.status = 500;
      b.body = "{\"error\":{\"message\":\"internal error\",\"type\":\"server_error\"}}";
      break;
    case Fault::kReset:
      b.reset_before_headers = true;
      break;
    case Fault::kSlow:
      // Replaces a configured delay_ms rather than adding to it.
      b.delay_ms = b.slow_ms.value_or(5000);
      break;
    case Fault::kMalformed:
      // Both forms are set because the request decides later whether it is answered whole or as a
      // stream. A configured status or body still takes precedence over either.
      b.raw_body = "{\"id\":\"chatcmpl-broken\",\"choices\":[{\"message\":";
      b.raw_stream = std::vector<std::string>{"data: {\"choices\":[{\"delta\":\n\n"};
      break;
  }
  return b;
}

// Events from `unpaced` on follow the one before them at once.
void AddStreamPieces(const Behaviour& b, const std::vector<std::string>& events, Response* r,
                     std::size_t unpaced = static_cast<std::size_t>(-1)) {
  int between = b.chunk_delay_ms.value_or(0);
  // An opening ": " starts an event-stream comment, which readers ignore. For 250 ms the dots
  // follow at 100, 100 and 50 ms, and only then does a blank line end the comment, so no complete
  // line arrives before that.
  if (b.no_newline_stream_ms) {
    r->pieces.push_back({0, MakeBytes(": ")});
    for (int waited = 0; waited < *b.no_newline_stream_ms; waited += kNoNewlineTickMs) {
      r->pieces.push_back(
          {std::min(kNoNewlineTickMs, *b.no_newline_stream_ms - waited), MakeBytes(".")});
    }
    r->pieces.push_back({0, MakeBytes("\n\n")});
  }
  for (size_t i = 0; i < events.size(); ++i) {
    // With a delay of 50, three answer events and unpaced = 3, the waits are 0, 50, 50 and then 0
    // for each closing event.
    r->pieces.push_back({i == 0 || i >= unpaced ? 0 : between, MakeBytes(events[i])});
  }
}

}  // namespace

Response BuildChatResponse(const Behaviour& base, const ChatCall& call) {
  // The fault goes in before any branch is chosen, because it works by setting the options tested
  // below.
  Behaviour b = ApplyFault(base, PickFault(base, call.model));
  Response r;
  // Tested first, so a request with stream_options gets the 400 even when a status, a body or the
  // 500 fault is set.
  if (b.refuse_stream_options.value_or(false) && call.stream_options) {
    r = Response::Whole(400,
                        "{\"error\":{\"message\":\"Unrecognized request argument supplied: "
                        "stream_options\",\"type\":\"invalid_request_error\"}}",
                        "application/json");
  } else if (b.status || b.body) {
    // Either option alone is enough: a body without a status goes out as 200, a status without a
    // body has an empty one.
    r = Response::Whole(b.status.value_or(200),
                        Repeat(b.body.value_or(""), b.body_repeat.value_or(1)),
                        b.content_type.value_or("application/json"));
  } else if (call.stream) {
    r.chunked = true;
    r.content_type = b.content_type.value_or("text/event-stream");
    std::vector<std::string> events;
    // The largest index, meaning that no event is exempt from pacing. It stays so for raw streams
    // and for plain ones, where [DONE] waits like any piece.
    std::size_t unpaced = static_cast<std::size_t>(-1);
    if (b.raw_stream) {
      // Sent exactly as configured: no finish event, usage or [DONE] is added.
      events = *b.raw_stream;
    } else {
      const std::vector<std::string> reasoning =
          b.reasoning_chunks.value_or(std::vector<std::string>{});
      for (const std::string& piece : reasoning) {
        events.push_back(ChunkEvent(call, piece, "reasoning_content"));
      }
      const std::vector<std::string> pieces = AnswerPieces(b, call.model);
      for (const std::string& piece : pieces) events.push_back(ChunkEvent(call, piece));
      // The finish event only where a measured stream could notice it: a plain
      // stream keeps the events it always had.
      // These and [DONE] come right after the last piece, so that a paced
      // answer's time per token is exactly its pace.
      if (call.stream_options || !reasoning.empty()) {
        unpaced = events.size();
        AddStreamEnd(b, call, pieces.size(), reasoning.size(), &events);
      }
      events.push_back("data: [DONE]\n\n");
    }
    AddStreamPieces(b, events, &r, unpaced);
  } else if (b.raw_body) {
    r = Response::Whole(200, *b.raw_body, b.content_type.value_or("application/json"));
  } else {
    r = Response::Whole(200, WholeJson(b, call, AnswerPieces(b, call.model)));
  }
  // Set after the branches because several of them replace the whole Response, which would discard
  // anything stored earlier.
  r.delay_ms = b.delay_ms.value_or(0);
  r.reset_before_headers = b.reset_before_headers.value_or(false);
  r.stall_after_headers_ms = b.stall_after_headers_ms.value_or(0);
  r.close_after_bytes = b.close_after_bytes.value_or(-1);
  return r;
}

}  // namespace fake
