/*
 * Reads host text into encoded strings and turns caught exceptions into entries of the statement's
 * error list. Both appendText forms end in readText, which fills a scratch string first and
 * appends only what was read, so unreadable text never reaches the target. Callers get false or
 * TROBIX_NOT_OK, with the details on the statement.
 */
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"

#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchChunk.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {
namespace impl {

bool appendText(Statement& statement, EncodedString& target, const char* text, TROBIX_Length length,
                TROBIX_StringEncoding encoding) {
  EncodedString scratch(encoding, statement.getAllocator());
  return appendText(statement, target, text, length, encoding, scratch);
}

bool appendText(Statement& statement, EncodedString& target, const char* text, TROBIX_Length length,
                TROBIX_StringEncoding encoding, EncodedString& scratch) {
  // readText has no null check of its own. A non-null text of length 0 is not stopped here.
  if (text == nullptr) {
    statement.error().setRuntimeError(statement, TROBIX_ERR_EMPTY_SQL_STATEMENT);
    return false;
  }
  return readText(statement, scratch, text, length, encoding, &target);
}

bool readText(Statement& statement, EncodedString& into, const char* text, TROBIX_Length length,
              TROBIX_StringEncoding encoding, EncodedString* appendTo) {
  bool read = false;
  // Any other negative length skips the read and ends in the conversion error below.
  if (length >= 0 || length == kZeroTerminated) {
    try {
      into.set(text, length, encoding);
      read = appendTo == nullptr || appendTo->append(into);
    } catch (viz::bad_alloc&) {
      // Must stay ahead of the viz::exception handler, which would otherwise report memory
      // shortage as a conversion error.
      throw;
    } catch (viz::exception& e) {
      // Text that is not valid in its encoding, or an encoding the string
      // does not know: the text cannot be read.
      e.mark_processed();
      read = false;
    }
  }
  if (!read) statement.error().setRuntimeError(statement, TROBIX_ERR_STRING_CONVERSION);
  return read;
}

TROBIX_Retcode recordException(Statement& statement, viz::exception& e) {
  e.mark_processed();
  if (dynamic_cast<viz::bad_alloc*>(&e) != nullptr) {
    statement.error().addMemoryAllocationFailed(1);
  } else if (e.is_identified_by(TROBIX__ERR_TROBIX_PROTOCOL_ERROR())) {
    // Row data of a reply that do not hold up.
    if (TraceOStream* os = connectionTraceStream(*statement.getTraceRuntime(), kTraceSql)) traceMalformedRows(*os, e);
    // Statement::parseResult tests for this same error itself and then also refuses the reply.
    statement.error().setRuntimeError(statement, TROBIX_ERR_INVALID_REPLYPACKET);
  } else {
    statement.error().setUnexpectedException(statement, e, TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS);
  }
  return TROBIX_NOT_OK;
}

}  // namespace impl
}  // namespace TROBIX
