/*
 * Gathers what is known about a failure in the context's errInfo and prints it on request. Each
 * call of rtxErrSetData overwrites the status but appends a source position, and the parameter
 * functions append short texts. Both tables have a fixed size and ignore additions once full, so
 * the earliest entries survive. Nothing here clears the record; rtxCtxtReset does that.
 */
#include "asn1/rt/internal/error_info.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "asn1/rt/internal/context.h"

namespace {

const char* BaseName(const char* path) {
  if (path == nullptr) return "?";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

const char* ErrorText(int status) {
  switch (status) {
    case ASN1_OK:
      return "no error";
    case ASN1_E_ENDOFBUF:
      return "input ends inside a field";
    case ASN1_E_BADLENGTH:
      return "malformed length determinant";
    case ASN1_E_BADREAL:
      return "malformed REAL";
    case ASN1_E_BUFGROW:
      return "encode buffer cannot grow";
    case ASN1_E_NOTREADY:
      return "no usable context or buffer";
    case ASN1_E_UNSUPPORTED:
      return "unsupported form";
    case ASN1_E_NOMEM:
      return "no memory";
    case ASN1_E_CONSTRAINT:
      return "value outside its constraint";
    default:
      return "unknown error";
  }
}

// The text is copied, cut to 63 characters and a terminator, so callers may pass a local buffer.
void AddParm(OSCTXT* ctxt, const char* text) {
  OSRTErrInfo& info = ctxt->errInfo;
  if (info.parmCount >= OSRTErrInfo::kMaxParms) return;
  (void)std::snprintf(info.parms[info.parmCount], OSRTErrInfo::kParmSize, "%s",
                      text);
  ++info.parmCount;
}

}  // namespace

// A null context records nothing but still yields the status, so callers can return the result
// directly.
int rtxErrSetData(OSCTXT* ctxt, int status, const char* file, int line) {
  if (ctxt == nullptr) return status;
  OSRTErrInfo& info = ctxt->errInfo;
  info.status = status;
  if (info.siteCount < OSRTErrInfo::kMaxSites) {
    info.sites[info.siteCount].file = BaseName(file);
    info.sites[info.siteCount].line = line;
    ++info.siteCount;
  }
  rtxDiagPrint(ctxt, "error %d (%s) at %s:%d", status, ErrorText(status),
               BaseName(file), line);
  return status;
}

void rtxErrAddElemNameParm(OSCTXT* ctxt) {
  if (ctxt == nullptr) return;
  const char* name = rtxCtxtPeekElemName(ctxt);
  AddParm(ctxt, name != nullptr ? name : "?");
}

void rtxErrAddUIntParm(OSCTXT* ctxt, OSUINT32 value) {
  if (ctxt == nullptr) return;
  // The largest value, 4294967295, takes ten digits and a terminator, which fits.
  char text[16];
  (void)std::snprintf(text, sizeof(text), "%" PRIu32, value);
  AddParm(ctxt, text);
}

int rtxErrGetStatus(const OSCTXT* ctxt) {
  return ctxt != nullptr ? ctxt->errInfo.status : ASN1_E_NOTREADY;
}

// With no error recorded only the status line appears; otherwise the name path, parameters and
// positions follow, the position where the error arose first.
void rtxErrPrint(const OSCTXT* ctxt) {
  if (ctxt == nullptr) {
    std::printf("ASN.1 error: no codec context\n");
    return;
  }
  const OSRTErrInfo& info = ctxt->errInfo;
  std::printf("ASN.1 error %d: %s\n", info.status, ErrorText(info.status));
  if (info.status == ASN1_OK) return;
  char path[256];
  rtxCtxtGetNamePath(ctxt, path, sizeof(path));
  if (path[0] != '\0') std::printf("  in: %s\n", path);
  for (int i = 0; i < info.parmCount; ++i) {
    std::printf("  parameter %d: %s\n", i + 1, info.parms[i]);
  }
  for (int i = 0; i < info.siteCount; ++i) {
    std::printf("  at %s:%d\n", info.sites[i].file, info.sites[i].line);
  }
  (void)std::fflush(stdout);
}
