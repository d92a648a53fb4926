/*
 * Declares one function at global scope for each toolkit error, handing back a const reference to
 * the viz::error_code that represents it, so calling code names an error through a function rather
 * than a bare number. The declarations hold no state and need no particular call order among
 * themselves. The number at the end of a line is only a comment: the compiler does not compare it
 * with the code the function returns, so a change to a number has to be made at the definition and
 * repeated here by hand.
 */
#pragma once

// The toolkit's own error codes (1000000 to 1000093). Each accessor
// registers its code on its first call; see error_code.hpp.

#include "viz/base/error_code.hpp"

const viz::error_code& viz__ERR_VIZ_ASSERT_ERROR();  // 1000000
const viz::error_code& viz__ERR_VIZ_UNHANDLED_EXC();  // 1000001
const viz::error_code& viz__ERR_VIZ_NOMEMORY();  // 1000002
const viz::error_code& viz__ERR_VIZ_OUTOFRANGE();  // 1000003
const viz::error_code& viz__ERR_VIZ_NOT_REGISTERED();  // 1000004
const viz::error_code& viz__ERR_VIZ_INVALID_EXC_SCP();  // 1000005
const viz::error_code& viz__ERR_VIZ_ITER_INVALID();  // 1000006
const viz::error_code& viz__ERR_VIZ_CONVERSION_ERR();  // 1000007
const viz::error_code& viz__ERR_VIZ_INVALID_SORTING();  // 1000008
const viz::error_code& viz__ERR_VIZ_BAD_CAST();  // 1000009
const viz::error_code& viz__ERR_VIZ_BAD_ARGUMENT();  // 1000010
const viz::error_code& viz__ERR_VIZ_RVALUE_CAST();  // 1000011
const viz::error_code& viz__ERR_VIZ_RANGE();  // 1000012
const viz::error_code& viz__ERR_VIZ_RUNTIME();  // 1000013
const viz::error_code& viz__ERR_VIZ_LOGIC();  // 1000014
const viz::error_code& viz__ERR_VIZ_DOMAIN();  // 1000015
const viz::error_code& viz__ERR_VIZ_LENGTH();  // 1000016
const viz::error_code& viz__ERR_VIZ_UNDERFLOW();  // 1000017
const viz::error_code& viz__ERR_VIZ_BAD_TYPEID();  // 1000018
const viz::error_code& viz__ERR_VIZ_INVALID_TYPE();  // 1000019
const viz::error_code& viz__ERR_VIZ_ITER_MISMATCH();  // 1000020
const viz::error_code& viz__ERR_VIZ_NULL_POINTER();  // 1000021
const viz::error_code& viz__ERR_VIZ_BAD_EXCEPTION();  // 1000022
const viz::error_code& viz__ERR_VIZ_BAD_WEAK_PTR();  // 1000023
const viz::error_code& viz__ERR_VIZ_INT_OVERFLOW();  // 1000024
const viz::error_code& viz__ERR_VIZ_TIME_OVERFLOW();  // 1000025
const viz::error_code& viz__ERR_VIZ_TIME_CONVERSION();  // 1000026
const viz::error_code& viz__ERR_VIZ_MEM_ERROR();  // 1000027
// The numbering jumps from 1000027 to 1000032 here, so a code cannot be worked out from its place
// in the list: counting on from 1000000 would give 1000028 for this entry.
const viz::error_code& viz__ERR_VIZ_INVALID_SYMBOL();  // 1000032
const viz::error_code& viz__ERR_VIZ_ZIP_BAD_DATA();  // 1000033
const viz::error_code& viz__ERR_VIZ_INIT_ERROR();  // 1000034
const viz::error_code& viz__ERR_VIZ_BUF_OVERFLOW();  // 1000035
const viz::error_code& viz__ERR_VIZ_BUF_UNALIGNED();  // 1000036
const viz::error_code& viz__ERR_VIZ_REGEXP();  // 1000037
// A second and larger gap: 1000038 to 1000086 have no accessor here. The range therefore spans 94
// numbers but has only 41 accessors, and a loop over it would meet numbers that no function here
// stands for.
const viz::error_code& viz__ERR_VIZ_STREAM_FAILURE();  // 1000087
const viz::error_code& viz__ERR_VIZ_LOCALE_ERROR();  // 1000088
const viz::error_code& viz__ERR_VIZ_UNINITLALIZED();  // 1000089
const viz::error_code& viz__ERR_VIZ_UNREACHABLE();  // 1000090
const viz::error_code& viz__ERR_VIZ_NOT_IMPLEMENTED();  // 1000091
const viz::error_code& viz__ERR_VIZ_PURE_VIRTUAL();  // 1000092
const viz::error_code& viz__ERR_VIZ_ABORT_FLAG_SET();  // 1000093
