#pragma once
// The loopback server's side of the two Kuvo dialogues a procedure call can
// open. A registry procedure may carry a KuvoScript:
//   - stream turns: executing the call answers with the first turn's
//     stream requests instead of the final reply; each KuvoStream message
//     the client answers with brings the next turn, and the answer to the
//     last turn brings the procedure's ordinary final reply (its body runs
//     then, with the values of the Execute request);
//   - for a procedure with a KUVO_ITAB input: how the server names the
//     table when it asks for the next chunk (proper, or one of the faults).
// A client's error message (KuvoStream or ExecQidNextItab with an error
// part) ends the dialogue and is answered with an error reply. Answers are
// not kept apart: every request packet stays in the server's request
// record, and streamAnswers reads one back.

#include <cstdint>
#include <string>
#include <vector>

#include "Replies.hpp"

namespace TestServer {

struct StreamRequest {
  enum class Kind { Read, Write };
  Kind kind = Kind::Read;
  std::int32_t tableId = 0;
  // Read: the rows asked for (-2: RESET). Write: the rows delivered.
  std::int32_t rows = 0;
  Bytes mask;
  Bytes data;                // Write: the rows' bytes
  bool withoutData = false;  // Write: the rows' part left out (a fault)
};

struct StreamTurn {
  std::vector<StreamRequest> requests;
  // A rows-affected part after the requests, as a reply may carry one.
  bool trailingPart = false;
};

struct KuvoScript {
  std::vector<StreamTurn> turns;
  enum class ItabAsk { Proper, TwoEntries, IndexZero, IndexPast, IndexSecond };
  ItabAsk itabAsk = ItabAsk::Proper;
};

// The reply of one turn: a KuvoStream segment with the turn's parts.
Bytes streamTurnReply(const StreamTurn& turn, std::uint64_t sessionId, int packetCount);
// The reply that asks for the next chunk of the table at 1-based `position`.
Bytes itabWriteReply(KuvoScript::ItabAsk ask, std::int32_t position, std::uint64_t sessionId, int packetCount);

// One part of a client's KuvoStream answer.
struct StreamAnswer {
  int kind = 0;  // PartKind_StreamData or PartKind_OStream_Result
  std::int32_t rows = 0;
  std::uint8_t attributes = 0;
  Bytes data;  // stream data: the rows; a stream result: its 4 bytes
};
// The stream answer parts of a request packet, in order.
std::vector<StreamAnswer> streamAnswers(const Bytes& request);

// The entries of a request's error part; false when it has none.
struct SentError {
  int code = 0;
  unsigned position = 0;
  int level = 0;
  std::string sqlState;  // the five bytes as sent
  std::string text;
};
bool sentErrors(const Bytes& request, std::vector<SentError>& entries);

}  // namespace TestServer
