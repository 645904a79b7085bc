// TileFileImp header encoding: the header copy back into aligned PER, held
// in encodeBuffer until dropped, and the debug mode that makes the codec
// print its dumps on standard output.

#include <cstdio>

#include <telvar/asn1/AsnTileHeader.h>
#include <telvar/asn1/rt/message_buffer.h>
#include <telvar/asn1/rt/pu_debug.h>
#include <telvar/host/log.h>
#include <telvar/tile_file_imp.h>

#include "tile/header_copy.h"

namespace telvar {

namespace {

constexpr char kTag[] = "TileFile";

}  // namespace

int TileFileImp::encode() {
  resetEncodeBuffer();
  // Not tested for failure: lack of memory here propagates as the
  // platform's allocation failure.
  encodeBuffer = new ASN1PEREncodeBuffer(true);
  OSCTXT* const ctxt = encodeBuffer->getCtxtPtr();

  int encode_result;
  {
    asn_header::ASN1T_TileHeader record;
    asn_header::ASN1C_TileHeader control(*encodeBuffer, record);
    // extElem1 stays empty, so the encoding carries no extension part.
    CopyTileToHeader(*this, &record);
    if (debugMsgEnabled) {
      pu_setTrace(ctxt, true);
      encodeBuffer->setDiag(true);
    }
    encode_result = control.Encode();
  }

  if (encode_result == 0) {
    ostrel::log_verbose(kTag, "Encoding was successful");
    if (debugMsgEnabled) {
      // Debug dumps on standard output: nothing to do if they fail.
      (void)std::fputs("Hex dump of encoded record:\n", stdout);
      pu_hexdump(ctxt, encodeBuffer->getMsgPtr(), pu_getMsgLen(ctxt));
      (void)std::fputs("Binary dump:\n", stdout);
      pu_bindump(ctxt, "Data");
    }
    return 0;
  }

  ostrel::log_error(kTag, "Encoding failed");
  if (debugMsgEnabled) encodeBuffer->printErrorInfo();
  resetEncodeBuffer();
  ostrel::log_error(kTag, "encode: result %d", 4);
  return 4;
}

int TileFileImp::getEncodedLength(unsigned* length) {
  int result = 0;
  if (encodeBuffer == nullptr) {
    result = 2;
  } else if (length == nullptr) {
    result = 3;
  } else {
    *length = static_cast<unsigned>(pu_getMsgLen(encodeBuffer->getCtxtPtr()));
    if (*length == 0) result = 4;
  }
  if (result != 0) {
    ostrel::log_error(kTag, "getEncodedLength: result %d", result);
  }
  return result;
}

int TileFileImp::getEncodedBuffer(const unsigned char** data) {
  int result = 0;
  if (encodeBuffer == nullptr) {
    result = 2;
  } else if (data == nullptr) {
    result = 3;
  } else {
    *data = encodeBuffer->getMsgPtr();
    if (*data == nullptr) result = 4;
  }
  if (result != 0) {
    ostrel::log_error(kTag, "getEncodedBuffer: result %d", result);
  }
  return result;
}

int TileFileImp::resetEncodeBuffer() {
  delete encodeBuffer;
  encodeBuffer = nullptr;
  return 0;
}

int TileFileImp::enableDebugMsg() {
  debugMsgEnabled = true;
  return 0;
}

}  // namespace telvar
