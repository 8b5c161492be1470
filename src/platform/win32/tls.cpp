// The platform layer's TLS on Windows: SChannel (secur32) with the system's
// certificate store (crypt32), so that the DLL ships no TLS library of its
// own.
//
// The server's certificate is checked here, not by SChannel
// (SCH_CRED_MANUAL_CRED_VALIDATION): SChannel's automatic validation (as
// wine implements it) accepted certificates of another CA and expired ones.
// The chain is built with CertGetCertificateChain, with the CA file's
// certificates as an additional store; a root that the system does not
// trust is accepted only when it is one of the CA file's. A host name is
// checked by CertVerifyCertificateChainPolicy (CERT_CHAIN_POLICY_SSL); an IP
// address against the certificate's IP SANs here, since the policy refuses
// an address even when the SAN is present. A CA file thus never needs a
// change to the machine's certificate store.
#define SECURITY_WIN32
// SCH_CREDENTIALS and TLS_PARAMETERS (Windows 10 1809 on).
#define SCHANNEL_USE_BLACKLISTS
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#include <winternl.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/platform.h"

namespace sorvane {
namespace platform {

namespace {

// A steady clock keeps deadlines right when the system time is changed during a wait.
typedef std::chrono::steady_clock Clock;

// The checks an SSL chain policy may skip (wininet.h's values).
const DWORD kIgnoreRevocation = 0x00000080;
// Passed to the policy only when the chain's root is one of the CA file's certificates.
const DWORD kIgnoreUnknownCa = 0x00000100;
// Passed only for IP targets, whose match is made by hasIpSan instead.
const DWORD kIgnoreCommonName = 0x00001000;

// SecInvalidateHandle and SecIsValidHandle, without the macros' C casts.
void invalidate(SecHandle* handle) {
  // All ones in both halves marks a handle that holds nothing. The destructors release only
  // handles that pass isValid, so a handle must carry this mark until a call has filled it.
  handle->dwLower = static_cast<ULONG_PTR>(static_cast<INT_PTR>(-1));
  handle->dwUpper = static_cast<ULONG_PTR>(static_cast<INT_PTR>(-1));
}
// One half of all ones is enough to make the handle count as unset.
bool isValid(const SecHandle* handle) {
  return handle->dwLower != static_cast<ULONG_PTR>(static_cast<INT_PTR>(-1)) &&
         handle->dwUpper != static_cast<ULONG_PTR>(static_cast<INT_PTR>(-1));
}

// A client certificate with its key, imported from a PKCS#12 file into a
// store of the process's own (nothing is written to the user's stores).
struct ClientCertificate {
  // Owned together with the certificate. importClientCertificate may fail with only the store set,
  // and the destructor copes with that half-filled state.
  HCERTSTORE store = nullptr;
  PCCERT_CONTEXT certificate = nullptr;
  ~ClientCertificate() {
    // The certificate is a reference of its own, duplicated during the import, so it is released
    // separately from the store and before it.
    if (certificate != nullptr) CertFreeCertificateContext(certificate);
    if (store != nullptr) CertCloseStore(store, 0);
  }
};

// Binary mode matters for PKCS#12 files, which line-end translation would damage. An empty file is
// a success with empty content; the callers then reject it when they parse it.
bool readWholeFile(const std::string& path, std::string* content) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *content = text.str();
  return true;
}

// Compares without regard to ASCII case, but lowers only the text, so suffix must be given in
// lower case: "A.P12" ends with ".p12".
bool endsWith(const std::string& text, const char* suffix) {
  const std::size_t length = std::strlen(suffix);
  if (text.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = text[text.size() - length + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Eight digits with leading zeros, so 5 gives 0x00000005: ten characters and the terminator, which
// fit the buffer.
std::string hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", value);
  return text;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The length -1 makes the count include the terminator: "host" needs 5 units. The second call
  // writes all 5 and the resize below drops the last, leaving 4. Text that cannot be converted
  // gives an empty string.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &result[0], length);
  result.resize(static_cast<std::size_t>(length - 1));
  return result;
}

// The PKCS#12 file's certificate that has a private key.
bool importClientCertificate(const std::string& path, const std::string& keyFile,
                             ClientCertificate* out, std::string* error) {
  // Settings that cannot work are refused before the file is opened, so the message names the
  // format instead of a later import failure.
  if (!keyFile.empty() || !(endsWith(path, ".p12") || endsWith(path, ".pfx"))) {
    *error = "TLS: the client certificate " + path +
             " must be a PKCS#12 file (.p12/.pfx) holding the certificate and its key, with "
             "TlsKeyFile empty: SChannel takes no PEM key";
    return false;
  }
  std::string content;
  if (!readWholeFile(path, &content)) {
    *error = "TLS: cannot read the certificate file " + path;
    return false;
  }
  CRYPT_DATA_BLOB blob;
  blob.cbData = static_cast<DWORD>(content.size());
  // The blob points into content, which therefore has to stay alive and unchanged until the import
  // is done.
  blob.pbData = reinterpret_cast<BYTE*>(&content[0]);
  if (!PFXIsPFXBlob(&blob)) {
    *error = "TLS: the certificate file " + path + " is not a PKCS#12 file";
    return false;
  }
  out->store = PFXImportCertStore(&blob, L"", CRYPT_USER_KEYSET);
  // PKCS#12 treats a null password differently from one passed as a string, so a file refused the
  // first way may still open the second way.
  if (out->store == nullptr) out->store = PFXImportCertStore(&blob, nullptr, CRYPT_USER_KEYSET);
  if (out->store == nullptr) {
    *error = "TLS: cannot import the PKCS#12 file " + path + " (error " +
             hex(GetLastError()) + "; it must have no password)";
    return false;
  }
  // The enumeration frees the context passed back to it, so a loop that runs to its end leaks
  // nothing. Leaving early means freeing the current one by hand, after taking a duplicate that
  // outlives the loop.
  PCCERT_CONTEXT candidate = nullptr;
  while ((candidate = CertEnumCertificatesInStore(out->store, candidate)) != nullptr) {
    DWORD size = 0;
    // Asks only for the property's size: its presence marks a certificate with a private key.
    // Issuer certificates packed in the same file have none and are passed over.
    if (CertGetCertificateContextProperty(candidate, CERT_KEY_PROV_INFO_PROP_ID, nullptr,
                                          &size)) {
      out->certificate = CertDuplicateCertificateContext(candidate);
      CertFreeCertificateContext(candidate);
      return true;
    }
  }
  *error = "TLS: the PKCS#12 file " + path + " holds no certificate with its key";
  return false;
}

// The certificates of a PEM file, added to store; their number, or -1 when
// the file cannot be read.
int addPemCertificates(const std::string& path, HCERTSTORE store,
                       std::vector<PCCERT_CONTEXT>* added) {
  std::string content;
  if (!readWholeFile(path, &content)) return -1;
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::string end = "-----END CERTIFICATE-----";
  int count = 0;
  // Searching on from just behind the last marker means that a block which fails to decode does
  // not hide the ones after it.
  for (std::string::size_type at = content.find(begin); at != std::string::npos;
       at = content.find(begin, at + 1)) {
    const std::string::size_type stop = content.find(end, at);
    // A block without its end marker is a truncated file; the certificates found before it are
    // kept.
    if (stop == std::string::npos) break;
    // Both marker lines belong to the block, because the decoder is told to expect them. With the
    // start at 100 and the 25-character end marker at 1200, the block is 1125 characters long.
    const std::string block = content.substr(at, stop + end.size() - at);
    DWORD size = 0;
    // The first call only finds the decoded size, the second fills a buffer of that size. A block
    // that fails either call is skipped, not treated as an error of the whole file.
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
      continue;
    }
    PCCERT_CONTEXT context = nullptr;
    // The context returned is a reference of its own, passed to the caller through added. The
    // caller must free each one, as verifyServer does before it closes the store.
    if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                         CERT_STORE_ADD_ALWAYS, &context)) {
      added->push_back(context);
      ++count;
    }
  }
  // 0 means a readable file without a usable certificate.
  return count;
}

// The date is in UTC, as certificates state it, and is empty when the time cannot be converted.
std::string dateOf(const FILETIME& time) {
  SYSTEMTIME parts;
  if (!FileTimeToSystemTime(&time, &parts)) return std::string();
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(parts.wYear),
                static_cast<unsigned>(parts.wMonth), static_cast<unsigned>(parts.wDay));
  return text;
}

// Whether the certificate lists the IPv4 address (dotted decimal) among
// its SANs.
bool hasIpSan(PCCERT_CONTEXT certificate, const std::string& address) {
  // Windows Sockets 1.1, as the rest of the library: inet_addr.
  const unsigned long parsed = inet_addr(address.c_str());
  unsigned char wanted[4];
  std::memcpy(wanted, &parsed, 4);
  const std::size_t wantedSize = 4;
  const PCERT_EXTENSION extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension,
                        certificate->pCertInfo->rgExtension);
  // Without the extension there is no match: the subject's common name is not consulted for an
  // address.
  if (extension == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  // The flag makes the decoder allocate names and everything it points to as one block, which the
  // single LocalFree below releases.
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                           &size)) {
    return false;
  }
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    // The size test comes before the comparison: it keeps 16-byte IPv6 entries out and the
    // comparison inside the entry.
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
            entry.IPAddress.cbData == wantedSize &&
            std::memcmp(entry.IPAddress.pbData, wanted, wantedSize) == 0;
  }
  LocalFree(names);
  return found;
}

// Decides three things at once: whether SNI is left out, whether the policy gets a name to check,
// and whether hasIpSan is asked.
bool isIpv4(const std::string& name) {
  if (name.empty()) return false;
  // inet_addr also reads hexadecimal parts, so anything but digits and dots is ruled out first and
  // treated as a host name.
  for (const char c : name) {
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  }
  // The failure value of inet_addr has the same bits as the broadcast address, so that one text is
  // recognised by itself.
  return inet_addr(name.c_str()) != INADDR_NONE || name == "255.255.255.255";
}

// Checks the server's certificate as the settings ask; false with the
// reason in *error.
bool verifyServer(CtxtHandle* context, const TlsClientSettings& settings, std::string* error) {
  const std::string& name = settings.serverName;
  const std::string subject = "TLS: certificate of " + name + " ";
  PCCERT_CONTEXT server = nullptr;
  // The query hands over a reference that has to be freed. After this test the function has no
  // early return: each failure clears ok, later steps are skipped, and the clean-up at the end
  // runs for all cases.
  if (QueryContextAttributes(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &server) != SEC_E_OK ||
      server == nullptr) {
    *error = "TLS: " + name + " sent no certificate";
    return false;
  }
  // A store in memory only, gone once it is closed. It holds the CA file's and the server's
  // certificates as material for building the chain; being in it does not make a certificate
  // trusted.
  HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  std::vector<PCCERT_CONTEXT> authorities;
  bool ok = extra != nullptr;
  // A CA file that yields no certificate is an error, not a reason to fall back on the system's
  // authorities.
  if (ok && !settings.caFile.empty() &&
      addPemCertificates(settings.caFile, extra, &authorities) <= 0) {
    *error = "TLS: cannot read the CA file " + settings.caFile + " (no PEM certificates)";
    ok = false;
  }
  // The chain the server sent travels in the certificate's own store.
  PCCERT_CONTEXT sent = nullptr;
  // The intermediate certificates are needed to get from the server's certificate to a root. The
  // enumeration frees the previous context itself, and one that is already in the store is not
  // added again.
  while (ok && server->hCertStore != nullptr &&
         (sent = CertEnumCertificatesInStore(server->hCertStore, sent)) != nullptr) {
    CertAddCertificateContextToStore(extra, sent, CERT_STORE_ADD_USE_EXISTING, nullptr);
  }
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (ok) {
    // The chain must be good for server authentication; a certificate issued only for other uses
    // sets an error bit in the chain status.
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA parameters;
    std::memset(&parameters, 0, sizeof parameters);
    parameters.cbSize = sizeof parameters;
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    // The null engine and time mean the default engine and the present moment. Success only says
    // that a chain was built; whether it can be trusted is read from its status below.
    if (!CertGetCertificateChain(nullptr, server, nullptr, extra, &parameters, 0, nullptr,
                                 &chain)) {
      *error = subject + "is not trusted (no chain could be built: error " +
               hex(GetLastError()) + ")";
      ok = false;
    }
  }
  bool unknownRootAccepted = false;
  if (ok) {
    const DWORD status = chain->TrustStatus.dwErrorStatus;
    const CERT_SIMPLE_CHAIN* simple = chain->cChain > 0 ? chain->rgpChain[0] : nullptr;
    // The last element is the root of a complete chain. In a partial chain it is merely the last
    // certificate found, which is why being listed does not excuse a partial chain further down.
    const CERT_CHAIN_ELEMENT* root =
        simple != nullptr && simple->cElement > 0 ? simple->rgpElement[simple->cElement - 1]
                                                  : nullptr;
    bool rootIsListed = false;
    for (PCCERT_CONTEXT authority : authorities) {
      if (root != nullptr &&
          CertCompareCertificate(X509_ASN_ENCODING, root->pCertContext->pCertInfo,
                                 authority->pCertInfo)) {
        rootIsListed = true;
      }
    }
    // The tests run from the most telling reason to the least. Time comes first, so a certificate
    // that is both expired and from an unknown authority is reported with its date.
    if ((status & CERT_TRUST_IS_NOT_TIME_VALID) != 0) {
      // The first certificate of the chain that is out of its time.
      for (DWORD i = 0; simple != nullptr && i < simple->cElement; ++i) {
        const CERT_CHAIN_ELEMENT* element = simple->rgpElement[i];
        // The status of the whole chain does not say which certificate is at fault, so each
        // element's own bits are looked at, beginning with the server's.
        if ((element->TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_TIME_VALID) == 0) continue;
        const CERT_INFO* info = element->pCertContext->pCertInfo;
        FILETIME now;
        // The present time tells the two cases apart: before NotBefore the certificate is not
        // valid yet, otherwise it has expired.
        GetSystemTimeAsFileTime(&now);
        *error = CompareFileTime(&now, &info->NotBefore) < 0
                     ? subject + "is not valid before " + dateOf(info->NotBefore)
                     : subject + "expired on " + dateOf(info->NotAfter);
        break;
      }
      // Covers a chain whose summary has the time bit while none of the elements looked at carries
      // it.
      if (error->empty()) *error = subject + "is out of its validity period";
      ok = false;
    } else if (!settings.caFile.empty() && !rootIsListed) {
      // With a CA file, only its authorities are trusted.
      *error = subject + "is not trusted (" +
               ((status & CERT_TRUST_IS_PARTIAL_CHAIN) != 0
                    ? std::string("unable to get the issuer's certificate")
                    : std::string("issued by an authority that is not in ") + settings.caFile) +
               ")";
      ok = false;
    } else if ((status & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0 && !rootIsListed) {
      *error = subject + "is not trusted (its root authority is not trusted)";
      ok = false;
    } else if ((status & CERT_TRUST_IS_PARTIAL_CHAIN) != 0) {
      *error = subject + "is not trusted (unable to get the issuer's certificate)";
      ok = false;
    } else if ((status & ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT |
                                              CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                              CERT_TRUST_IS_OFFLINE_REVOCATION)) != 0) {
      *error = subject + "is not trusted (chain status " + hex(status) + ")";
      ok = false;
    }
    // Past the tests above, an untrusted root can only be one that the CA file lists. The policy
    // call below would refuse it again unless told to accept it.
    unknownRootAccepted = rootIsListed;
  }
  if (ok) {
    const bool ipTarget = isIpv4(name);
    // The policy structure takes a non-const pointer into this string, so it is not const and has
    // to live until the policy call returns.
    std::wstring wideName = wide(name);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA extraPolicy;
    std::memset(&extraPolicy, 0, sizeof extraPolicy);
    extraPolicy.cbSize = sizeof extraPolicy;
    extraPolicy.dwAuthType = AUTHTYPE_SERVER;
    // Trust and time were checked above; revocation needs the network,
    // which a logging path must not wait for.
    extraPolicy.fdwChecks = kIgnoreRevocation |
                            (unknownRootAccepted ? kIgnoreUnknownCa : 0) |
                            (ipTarget ? kIgnoreCommonName : 0);
    // For an address the policy gets no name and the name check is switched off; hasIpSan makes
    // the match afterwards.
    extraPolicy.pwszServerName = ipTarget ? nullptr : &wideName[0];
    CERT_CHAIN_POLICY_PARA policy;
    std::memset(&policy, 0, sizeof policy);
    policy.cbSize = sizeof policy;
    policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS |
                     (unknownRootAccepted ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0);
    policy.pvExtraPolicyPara = &extraPolicy;
    CERT_CHAIN_POLICY_STATUS result;
    std::memset(&result, 0, sizeof result);
    result.cbSize = sizeof result;
    // The return value only tells whether the check could be run. The verdict is in
    // result.dwError, where a wrong name is picked out for a clearer message.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &result)) {
      *error = subject + "could not be checked (error " + hex(GetLastError()) + ")";
      ok = false;
    } else if (result.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) {
      *error = subject + "does not match the name " + name;
      ok = false;
    } else if (result.dwError != 0) {
      *error = subject + "is not trusted (policy error " + hex(result.dwError) + ")";
      ok = false;
    }
    // Must follow the policy check: for an IP target this is the only place where the certificate
    // is tied to the server that was asked for.
    if (ok && ipTarget && !hasIpSan(server, name)) {
      *error = subject + "does not match the name " + name;
      ok = false;
    }
  }
  // Reached on success and on failure. The chain and the certificate references go before the
  // store they were taken from.
  if (chain != nullptr) CertFreeCertificateChain(chain);
  for (PCCERT_CONTEXT authority : authorities) CertFreeCertificateContext(authority);
  if (extra != nullptr) CertCloseStore(extra, 0);
  CertFreeCertificateContext(server);
  return ok;
}

// Returns -1 without a limit and 0 once the time is up. Fractions are cut off, so less than one
// millisecond left already counts as over.
long remainingMilliseconds(Clock::time_point deadline, bool bounded) {
  if (!bounded) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<long>(left.count()) : 0;
}

// Waits for the socket to become readable; false when the deadline passed.
bool waitReadable(SOCKET socket, Clock::time_point deadline, bool bounded) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  const long left = remainingMilliseconds(deadline, bounded);
  // A deadline that has passed ends the wait without looking at the socket, even if data has
  // already arrived.
  if (bounded && left == 0) return false;
  timeval wait;
  wait.tv_sec = left / 1000;
  wait.tv_usec = (left % 1000) * 1000;
  // Without a limit select gets a null pointer and waits as long as it takes; the values computed
  // from -1 above are then not used.
  return ::select(0, &readable, nullptr, nullptr, bounded ? &wait : nullptr) > 0;
}

// Gives socketSend to sendWhole as the way to send one part, and turns a negative total into
// false. No deadline applies here, so a peer that stops reading can hold the call up.
bool sendAll(SOCKET socket, const char* data, std::size_t size) {
  return sendWhole(data, size, [socket](const char* part, std::size_t length) {
           return socketSend(static_cast<SocketHandle>(socket), part, length);
         }) >= 0;
}

// Each constant covers the client and the server bit of a version, so one function serves both
// sides. Anything that is not 1.1 or later is reported as 1.0.
std::string protocolName(DWORD protocol) {
  if ((protocol & SP_PROT_TLS1_3) != 0) return "TLSv1.3";
  if ((protocol & SP_PROT_TLS1_2) != 0) return "TLSv1.2";
  if ((protocol & SP_PROT_TLS1_1) != 0) return "TLSv1.1";
  return "TLSv1.0";
}

}  // namespace

class TlsSession {
 public:
  // Both handles are marked unset, so a session dropped at any point of its set-up can be
  // destroyed.
  TlsSession() {
    invalidate(&credentials);
    invalidate(&context);
  }
  ~TlsSession() {
    // The context is deleted before the credentials it was made with. The client certificate is a
    // member and so is released after this body, outliving both.
    if (isValid(&context)) DeleteSecurityContext(&context);
    if (isValid(&credentials)) FreeCredentialsHandle(&credentials);
  }
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Neither the destructor nor tlsClose closes it; that stays with whoever opened it.
  SOCKET socket = INVALID_SOCKET;  // borrowed
  bool server = false;
  CredHandle credentials;  // owned by a client session; a server's belong to its TlsServer
  CtxtHandle context;
  // Filled by finishSetUp and needed by tlsSend to lay out a record, so nothing can be sent before
  // set-up is complete.
  SecPkgContext_StreamSizes sizes;
  std::string protocol;
  // May hold part of a record or several. Bytes left over from the handshake stay here and are the
  // first that decryptNext looks at.
  std::string incoming;   // received, not yet decrypted
  std::string plain;      // decrypted, not yet returned
  // The part of plain before this index has been returned. It goes back to 0 whenever decryptNext
  // puts new data in plain.
  std::size_t plainAt = 0;
  bool ended = false;     // close_notify received
  // Whether the server asked for a client certificate: SChannel says so
  // only when none was configured (SEC_I_INCOMPLETE_CREDENTIALS, and wine's
  // not even then), so the handshake's plaintext records are read for the
  // request as well.
  bool certificateRequested = false;
  std::string handshakeRecords;    // received records not yet scanned
  std::string handshakeMessages;   // the plaintext handshake messages' bytes
  bool encrypted = false;          // ChangeCipherSpec seen: nothing more to read

  ClientCertificate clientCertificate;
};

class TlsServer {
 public:
  // Unset until tlsServerCreate acquires them, so a server dropped half-way frees nothing it does
  // not have.
  TlsServer() { invalidate(&credentials); }
  ~TlsServer() {
    // Sessions being accepted use these credentials without owning them, so the server has to
    // outlive every tlsAccept call made with it.
    if (isValid(&credentials)) FreeCredentialsHandle(&credentials);
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  CredHandle credentials;
  ClientCertificate certificate;
  bool requireClient = false;
};

namespace {

// Scans the records of a handshake that are still plaintext for the server's
// CertificateRequest (handshake message 13). TLS 1.3 encrypts that message;
// there every handshake counts as asking (see tlsConnect).
void scanForCertificateRequest(TlsSession* session, const char* data, std::size_t size) {
  if (session->encrypted) return;
  session->handshakeRecords.append(data, size);
  std::string& records = session->handshakeRecords;
  std::size_t at = 0;
  // A record starts with five bytes: type, two of version, two of length. The bytes 16 03 03 00 2A
  // (hex) are a handshake record of 42 bytes, 47 with its header.
  while (!session->encrypted && records.size() - at >= 5) {
    const unsigned char type = static_cast<unsigned char>(records[at]);
    // The casts keep bytes of 0x80 and above from being sign-extended, which would spoil the
    // length.
    const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(records[at + 3])) << 8 |
                               static_cast<unsigned char>(records[at + 4]);
    // An incomplete record stays in the buffer until the next call brings the rest.
    if (records.size() - at < 5 + length) break;
    if (type == 22) {
      // Only the payloads are joined, since one handshake message may span several records and one
      // record may hold several messages.
      session->handshakeMessages.append(records, at + 5, length);
    } else if (type == 20) {
      // From ChangeCipherSpec on the records are encrypted and their contents would be misread as
      // messages, so the scan stops here for good.
      session->encrypted = true;
    }
    at += 5 + length;
  }
  records.erase(0, at);
  std::string& messages = session->handshakeMessages;
  // A message starts with its type and a 24-bit length. The bytes 0D 00 00 1A (hex) are a
  // CertificateRequest of 26 bytes, and 30 bytes are removed with its header.
  while (messages.size() >= 4) {
    const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(messages[1])) << 16 |
                               static_cast<std::size_t>(static_cast<unsigned char>(messages[2])) << 8 |
                               static_cast<unsigned char>(messages[3]);
    if (messages.size() < 4 + length) break;
    if (messages[0] == 13) session->certificateRequested = true;
    messages.erase(0, 4 + length);
  }
}

// Client credentials: SCH_CREDENTIALS where the system has them (Windows 10
// 1809 and later, which need it for TLS 1.3), else SCHANNEL_CRED.
SECURITY_STATUS acquireClientCredentials(TlsSession* session, bool requireTls13) {
  PCCERT_CONTEXT certificates[1] = {session->clientCertificate.certificate};
  const DWORD count = certificates[0] != nullptr ? 1 : 0;
  // SChannel leaves the server's certificate to verifyServer, picks no client certificate from the
  // user's stores by itself, and turns off weak algorithms.
  const DWORD flags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS |
                      SCH_USE_STRONG_CRYPTO;
  TimeStamp expiry;
  TLS_PARAMETERS parameters;
  std::memset(&parameters, 0, sizeof parameters);
  // This field names what is disabled, so it is the complement of the versions wanted: just TLS
  // 1.3 when it is required, otherwise 1.2 and 1.3.
  parameters.grbitDisabledProtocols =
      static_cast<DWORD>(~(requireTls13 ? SP_PROT_TLS1_3_CLIENT
                                        : (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)));
  SCH_CREDENTIALS modern;
  std::memset(&modern, 0, sizeof modern);
  modern.dwVersion = SCH_CREDENTIALS_VERSION;
  modern.cCreds = count;
  modern.paCred = count != 0 ? certificates : nullptr;
  modern.dwFlags = flags;
  modern.cTlsParameters = 1;
  modern.pTlsParameters = &parameters;
  SECURITY_STATUS status =
      AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                nullptr, &modern, nullptr, nullptr, &session->credentials, &expiry);
  // Any failure leads to the older structure, not just an unknown version of the new one. The
  // caller sees only the status of the second attempt.
  if (status == SEC_E_OK) return status;
  SCHANNEL_CRED legacy;
  std::memset(&legacy, 0, sizeof legacy);
  legacy.dwVersion = SCHANNEL_CRED_VERSION;
  legacy.cCreds = count;
  legacy.paCred = count != 0 ? certificates : nullptr;
  // Here the bits name what is enabled, the opposite sense of the field above, so the same choice
  // is written without the complement.
  legacy.grbitEnabledProtocols =
      requireTls13 ? SP_PROT_TLS1_3_CLIENT : (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT);
  legacy.dwFlags = flags;
  return AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A),
                                   SECPKG_CRED_OUTBOUND, nullptr, &legacy, nullptr, nullptr,
                                   &session->credentials, &expiry);
}

// Turns the statuses with a plain meaning into words; the rest keep their number so that they can
// be looked up.
std::string statusText(SECURITY_STATUS status) {
  switch (status) {
    case SEC_E_ALGORITHM_MISMATCH:
      return "no protocol version or cipher in common";
    case SEC_E_UNSUPPORTED_FUNCTION:
      return "the protocol version asked for is not supported";
    case SEC_E_ILLEGAL_MESSAGE:
      return "the peer sent an alert or a malformed message";
    case SEC_E_CERT_UNKNOWN:
    case SEC_E_UNTRUSTED_ROOT:
      return "a certificate was refused";
    case SEC_E_INTERNAL_ERROR:
      return "internal error";
    default:
      return "SChannel status " + hex(static_cast<unsigned long>(status));
  }
}

// ISC_REQ_ALLOCATE_MEMORY makes SChannel allocate the tokens it returns, which is why handshake
// and tlsClose free them with FreeContextBuffer. The manual validation flag goes with the one in
// the credentials, and the extended error flag asks for an alert to send when a step fails.
const DWORD kClientRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                             ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
                             ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                             ISC_REQ_USE_SUPPLIED_CREDS | ISC_REQ_MANUAL_CRED_VALIDATION;
// The server's counterparts of the flags above. handshake adds the request for a client
// certificate when the server requires one.
const DWORD kServerRequest = ASC_REQ_SEQUENCE_DETECT | ASC_REQ_REPLAY_DETECT |
                             ASC_REQ_CONFIDENTIALITY | ASC_REQ_EXTENDED_ERROR |
                             ASC_REQ_ALLOCATE_MEMORY | ASC_REQ_STREAM;

// Runs the handshake of either side; false with the reason in *error.
bool handshake(TlsSession* session, const std::string& target, TlsServer* server,
               const std::string& peer, Clock::time_point deadline, bool bounded, long timeout,
               std::string* error) {
  // The first call creates the context and later calls continue it, so the calls below pass
  // different arguments depending on this.
  bool haveContext = false;
  bool needInput = server != nullptr;  // a server starts by reading
  for (;;) {
    if (needInput) {
      // Every round measures against the same deadline, so the limit covers the whole handshake
      // and a peer sending a few bytes at a time cannot stretch it.
      if (!waitReadable(session->socket, deadline, bounded)) {
        *error = "TLS: handshake with " + peer + " timed out after " + std::to_string(timeout) +
                 " ms";
        return false;
      }
      char buffer[16384];
      const long received =
          socketReceive(static_cast<SocketHandle>(session->socket), buffer, sizeof buffer);
      // An orderly end and a receive error are reported alike, since either one leaves the
      // handshake unfinished.
      if (received <= 0) {
        *error = "TLS: " + peer + " closed the connection during the handshake";
        return false;
      }
      session->incoming.append(buffer, static_cast<std::size_t>(received));
      if (server == nullptr) {
        // Scans just the bytes that have arrived, not the whole of incoming, so that leftovers
        // from an earlier round are not scanned twice.
        scanForCertificateRequest(session, buffer, static_cast<std::size_t>(received));
      }
    }
    // Remembered so that the end of the round can tell whether SChannel took any of the input.
    const std::size_t offered = session->incoming.size();
    SecBuffer inBuffers[2];
    inBuffers[0].BufferType = SECBUFFER_TOKEN;
    inBuffers[0].cbBuffer = static_cast<unsigned long>(session->incoming.size());
    inBuffers[0].pvBuffer = session->incoming.empty() ? nullptr : &session->incoming[0];
    // Left empty for SChannel to fill: it turns this buffer into SECBUFFER_EXTRA when bytes behind
    // the handled messages were not used.
    inBuffers[1].BufferType = SECBUFFER_EMPTY;
    inBuffers[1].cbBuffer = 0;
    inBuffers[1].pvBuffer = nullptr;
    SecBufferDesc inDescription = {SECBUFFER_VERSION, 2, inBuffers};
    SecBuffer outBuffers[2];
    outBuffers[0].BufferType = SECBUFFER_TOKEN;
    // Size and pointer start at zero because SChannel allocates the output itself.
    outBuffers[0].cbBuffer = 0;
    outBuffers[0].pvBuffer = nullptr;
    outBuffers[1].BufferType = SECBUFFER_ALERT;
    outBuffers[1].cbBuffer = 0;
    outBuffers[1].pvBuffer = nullptr;
    SecBufferDesc outDescription = {SECBUFFER_VERSION, 2, outBuffers};
    unsigned long attributes = 0;
    TimeStamp expiry;
    SECURITY_STATUS status;
    if (server != nullptr) {
      status = AcceptSecurityContext(
          &server->credentials, haveContext ? &session->context : nullptr, &inDescription,
          kServerRequest | (server->requireClient ? ASC_REQ_MUTUAL_AUTH : 0), 0,
          haveContext ? nullptr : &session->context, &outDescription, &attributes, &expiry);
    } else {
      // The client's first call has no input and produces the hello. Only later calls pass the
      // context and what the server sent.
      const bool first = !haveContext;
      status = InitializeSecurityContextA(
          &session->credentials, first ? nullptr : &session->context,
          target.empty() ? nullptr : const_cast<char*>(target.c_str()), kClientRequest, 0, 0,
          first ? nullptr : &inDescription, 0, first ? &session->context : nullptr,
          &outDescription, &attributes, &expiry);
    }
    // Nothing was used up, so incoming is kept as it is and the next receive appends to it.
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      needInput = true;
      continue;
    }
    // A first call may fail without creating a context, so the handle itself is checked, not just
    // the fact that a call was made.
    haveContext = haveContext || isValid(&session->context);
    if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
      // The server asked for a certificate and none is configured: the same
      // input again goes on without one, and the server decides.
      session->certificateRequested = true;
      needInput = false;
      continue;
    }
    // The token is sent before the status is examined, because a failed step can carry an alert
    // that tells the peer why.
    const bool answered = outBuffers[0].cbBuffer > 0 && outBuffers[0].pvBuffer != nullptr;
    if (answered) {
      // A token to send; after a failure it carries the alert.
      const bool sent = sendAll(session->socket, static_cast<const char*>(outBuffers[0].pvBuffer),
                                outBuffers[0].cbBuffer);
      FreeContextBuffer(outBuffers[0].pvBuffer);
      // When the handshake has failed already, its status is the better explanation, so a failed
      // send is reported only if the step itself succeeded.
      if (!sent && !FAILED(status)) {
        *error = "TLS: " + peer + " closed the connection during the handshake";
        return false;
      }
    }
    if (outBuffers[1].pvBuffer != nullptr) FreeContextBuffer(outBuffers[1].pvBuffer);
    if (FAILED(status)) {
      *error = "TLS: handshake with " + peer + " failed (" + statusText(status) + ")";
      return false;
    }
    // What the step did not consume stays for the next.
    if (inBuffers[1].BufferType == SECBUFFER_EXTRA && inBuffers[1].cbBuffer > 0) {
      // The extra count is that of the unused bytes at the end. With 500 bytes offered and 120
      // extra, the first 380 are removed.
      session->incoming.erase(0, session->incoming.size() - inBuffers[1].cbBuffer);
    } else {
      session->incoming.clear();
    }
    // Checked after the leftovers are stored: application data that came along with the last
    // handshake message stays in incoming for decryptNext.
    if (status == SEC_E_OK) return true;
    // A step that took nothing and said nothing waits for more bytes
    // rather than going round again.
    needInput = session->incoming.empty() || (!answered && session->incoming.size() == offered);
  }
}

// Must run after the handshake and before tlsSend. Without the stream sizes the session is of no
// use, so their absence is an error.
bool finishSetUp(TlsSession* session, std::string* error, const std::string& peer) {
  if (QueryContextAttributes(&session->context, SECPKG_ATTR_STREAM_SIZES, &session->sizes) !=
      SEC_E_OK) {
    *error = "TLS: the session with " + peer + " has no stream sizes";
    return false;
  }
  SecPkgContext_ConnectionInfo info;
  // The version is mainly information: if this query fails, the session goes on with an empty
  // protocol name.
  if (QueryContextAttributes(&session->context, SECPKG_ATTR_CONNECTION_INFO, &info) ==
      SEC_E_OK) {
    session->protocol = protocolName(info.dwProtocol);
  }
  return true;
}

// Decrypts the next record of session->incoming into session->plain: SEC_E_OK
// when one was taken (close_notify sets ended), SEC_E_INCOMPLETE_MESSAGE
// when more bytes are needed, or the failure.
SECURITY_STATUS decryptNext(TlsSession* session) {
  if (session->incoming.empty()) return SEC_E_INCOMPLETE_MESSAGE;
  SecBuffer buffers[4];
  buffers[0].BufferType = SECBUFFER_DATA;
  buffers[0].cbBuffer = static_cast<unsigned long>(session->incoming.size());
  buffers[0].pvBuffer = &session->incoming[0];
  // DecryptMessage expects four buffers and relabels them as header, data, trailer and extra, in
  // positions that vary. The results are therefore looked up by type below.
  for (int i = 1; i < 4; ++i) {
    buffers[i].BufferType = SECBUFFER_EMPTY;
    buffers[i].cbBuffer = 0;
    buffers[i].pvBuffer = nullptr;
  }
  SecBufferDesc description = {SECBUFFER_VERSION, 4, buffers};
  const SECURITY_STATUS status = DecryptMessage(&session->context, &description, 0, nullptr);
  // A failure or an incomplete record returns before incoming is replaced, so a later call can try
  // again with more bytes added.
  if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED && status != SEC_I_RENEGOTIATE) {
    return status;
  }
  // Decryption happens in place, so the buffers point into incoming. Both parts are copied out
  // before incoming is replaced; assigning directly would overwrite the bytes being read.
  std::string plain;
  std::string extra;
  for (const SecBuffer& buffer : buffers) {
    if (buffer.BufferType == SECBUFFER_DATA && buffer.pvBuffer != nullptr) {
      plain.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
    } else if (buffer.BufferType == SECBUFFER_EXTRA && buffer.pvBuffer != nullptr) {
      extra.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
    }
  }
  // Replaces whatever plain still held, so callers must have used it up first. tlsReceive calls
  // this only when plain is exhausted.
  session->plain.swap(plain);
  session->plainAt = 0;
  // Without an extra buffer this empties incoming, as the record then took all of it.
  session->incoming.swap(extra);
  // SEC_I_RENEGOTIATE: post-handshake messages (TLS 1.3's tickets); the
  // session goes on with the records that follow.
  if (status == SEC_I_CONTEXT_EXPIRED) session->ended = true;
  return SEC_E_OK;
}

// One receive into session->incoming: the count, 0 at the end, -1 on error.
int receiveMore(TlsSession* session) {
  char buffer[16384];
  const long received =
      socketReceive(static_cast<SocketHandle>(session->socket), buffer, sizeof buffer);
  if (received > 0) session->incoming.append(buffer, static_cast<std::size_t>(received));
  // Any positive count becomes 1, since the callers only look at the sign; the bytes themselves
  // are in incoming.
  return received > 0 ? 1 : static_cast<int>(received);
}

// Under TLS 1.3 a server refuses a client certificate with an alert after
// the handshake: reads the server's first record, if one comes before
// until, and fails on an alert or a hang-up.
bool checkAfterHandshake(TlsSession* session, Clock::time_point until, const std::string& peer,
                         std::string* error) {
  for (;;) {
    // Decrypting comes before waiting, because the server's first record may have arrived together
    // with the end of the handshake and select would not report it.
    const SECURITY_STATUS status = decryptNext(session);
    if (status == SEC_E_OK) {
      // Any record that is not the close counts as acceptance. Data it carried stays in plain,
      // where tlsReceive finds it.
      if (!session->ended) return true;
      *error = "TLS: " + peer + " closed the connection after the handshake (the client " +
               "certificate was not accepted)";
      return false;
    }
    if (status != SEC_E_INCOMPLETE_MESSAGE) {
      *error = "TLS: " + peer + " refused the connection after the handshake (" +
               statusText(status) + ")";
      return false;
    }
    // Silence until the limit counts as acceptance, since a server need not say anything at this
    // point.
    if (!waitReadable(session->socket, until, true)) return true;  // nothing came
    if (receiveMore(session) <= 0) {
      *error = "TLS: " + peer + " closed the connection after the handshake (the client " +
               "certificate was not accepted)";
      return false;
    }
  }
}

}  // namespace

TlsSession* tlsConnect(SocketHandle handle, const TlsClientSettings& settings,
                       const std::string& peer, long timeoutMilliseconds, std::string* error) {
  const bool bounded = timeoutMilliseconds > 0;
  // Without a limit this value has no meaning, and bounded keeps the later code from using it.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  // Every failure below just returns and lets the pointer release the session's handles and
  // certificate. The socket is not part of that and stays open.
  std::unique_ptr<TlsSession> session(new TlsSession);
  session->socket = static_cast<SOCKET>(handle);
  // The import has to come before the credentials are acquired, as that call reads the certificate
  // from the session.
  if (!settings.certFile.empty() &&
      !importClientCertificate(settings.certFile, settings.keyFile, &session->clientCertificate,
                               error)) {
    return nullptr;
  }
  const SECURITY_STATUS acquired = acquireClientCredentials(session.get(), settings.requireTls13);
  if (acquired != SEC_E_OK) {
    // The failed call may have written to the handle, so it is marked unset again to keep the
    // destructor from freeing it.
    invalidate(&session->credentials);
    *error = "TLS: cannot set up a client (" + statusText(acquired) + ")";
    return nullptr;
  }
  // Taken after the local set-up, so the time measured reflects the exchange with the peer and not
  // the reading of files.
  const Clock::time_point started = Clock::now();
  // SNI carries host names only.
  const std::string target = isIpv4(settings.serverName) ? std::string() : settings.serverName;
  if (!handshake(session.get(), target, nullptr, peer, deadline, bounded, timeoutMilliseconds,
                 error)) {
    return nullptr;
  }
  // Sets the protocol name that the test for TLS 1.3 further down relies on.
  if (!finishSetUp(session.get(), error, peer)) return nullptr;
  // Done before the session is handed out, so no application data goes to a server that failed the
  // check.
  if (settings.verify && !verifyServer(&session->context, settings, error)) return nullptr;
  // A refusal of the client's certificate can come after the handshake
  // (TLS 1.3's alert; a collector that checks it itself and hangs up).
  if (session->certificateRequested || session->protocol == "TLSv1.3") {
    // The wait follows the speed of the connection: 300 ms since the start gives 1200 ms, while 50
    // ms would give 200 and is raised to 500. A silent server costs the caller this whole time.
    Clock::duration wait = 4 * (Clock::now() - started);
    if (wait < std::chrono::milliseconds(500)) wait = std::chrono::milliseconds(500);
    const Clock::time_point limit = Clock::now() + wait;
    // The caller's own deadline wins when it comes earlier, so this extra check does not stretch
    // the time-out asked for.
    if (!checkAfterHandshake(session.get(), bounded && deadline < limit ? deadline : limit, peer,
                             error)) {
      return nullptr;
    }
  }
  // From here the caller owns the session and gives it back through tlsClose.
  return session.release();
}

TlsServer* tlsServerCreate(const TlsServerSettings& settings, std::string* error) {
  std::unique_ptr<TlsServer> server(new TlsServer);
  // A server always needs a certificate, so unlike in tlsConnect the import is not optional.
  if (!importClientCertificate(settings.certFile, settings.keyFile, &server->certificate, error)) {
    return nullptr;
  }
  // Refused outright, so that a configuration asking for client certificates does not run without
  // them.
  if (!settings.clientCaFile.empty()) {
    *error = "TLS: requiring client certificates is not supported by this Windows build";
    return nullptr;
  }
  PCCERT_CONTEXT certificates[1] = {server->certificate.certificate};
  SCHANNEL_CRED legacy;
  std::memset(&legacy, 0, sizeof legacy);
  legacy.dwVersion = SCHANNEL_CRED_VERSION;
  legacy.cCreds = 1;
  legacy.paCred = certificates;
  // TLS 1.2: SCHANNEL_CRED serves no 1.3, and wine refuses the handshake
  // when 1.3 is asked for.
  legacy.grbitEnabledProtocols = SP_PROT_TLS1_2_SERVER;
  TimeStamp expiry;
  const SECURITY_STATUS status = AcquireCredentialsHandleA(
      nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_INBOUND, nullptr, &legacy, nullptr,
      nullptr, &server->credentials, &expiry);
  if (status != SEC_E_OK) {
    // Marked unset again, as on the client side, so the destructor does not free what a failed
    // call left there.
    invalidate(&server->credentials);
    *error = "TLS: cannot set up a server (" + statusText(status) + ")";
    return nullptr;
  }
  return server.release();
}

void tlsServerDestroy(TlsServer* server) { delete server; }

TlsSession* tlsAccept(TlsServer* server, SocketHandle handle, const std::string& peer,
                      long timeoutMilliseconds, std::string* error) {
  const bool bounded = timeoutMilliseconds > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  std::unique_ptr<TlsSession> session(new TlsSession);
  session->socket = static_cast<SOCKET>(handle);
  // tlsClose reads this to choose between the accepting and the connecting call for its close
  // message.
  session->server = true;
  // The server pointer selects the accepting side in handshake, which then begins by reading. The
  // empty target has no use there.
  if (!handshake(session.get(), std::string(), server, peer, deadline, bounded,
                 timeoutMilliseconds, error) ||
      !finishSetUp(session.get(), error, peer)) {
    return nullptr;
  }
  return session.release();
}

long tlsSend(TlsSession* session, const char* data, std::size_t size) {
  const SecPkgContext_StreamSizes& sizes = session->sizes;
  // One buffer of the largest record size serves all rounds. EncryptMessage works in place and
  // needs header, data and trailer side by side in it.
  std::string record(sizes.cbHeader + sizes.cbMaximumMessage + sizes.cbTrailer, '\0');
  std::size_t total = 0;
  while (total < size) {
    std::size_t chunk = size - total;
    // A record holds only so much: with a maximum of 16384, 40000 bytes go out as 16384, 16384 and
    // 7232.
    if (chunk > sizes.cbMaximumMessage) chunk = sizes.cbMaximumMessage;
    std::memcpy(&record[sizes.cbHeader], data + total, chunk);
    SecBuffer buffers[4];
    buffers[0].BufferType = SECBUFFER_STREAM_HEADER;
    buffers[0].cbBuffer = sizes.cbHeader;
    buffers[0].pvBuffer = &record[0];
    buffers[1].BufferType = SECBUFFER_DATA;
    buffers[1].cbBuffer = static_cast<unsigned long>(chunk);
    buffers[1].pvBuffer = &record[sizes.cbHeader];
    buffers[2].BufferType = SECBUFFER_STREAM_TRAILER;
    buffers[2].cbBuffer = sizes.cbTrailer;
    // The trailer starts right behind this chunk, not at the end of the buffer, so a short last
    // record has no gap in it.
    buffers[2].pvBuffer = &record[sizes.cbHeader + chunk];
    buffers[3].BufferType = SECBUFFER_EMPTY;
    buffers[3].cbBuffer = 0;
    buffers[3].pvBuffer = nullptr;
    SecBufferDesc description = {SECBUFFER_VERSION, 4, buffers};
    if (EncryptMessage(&session->context, 0, &description, 0) != SEC_E_OK) return -1;
    // The sizes are read again after encryption because the trailer can turn out shorter than the
    // space reserved for it.
    const std::size_t length = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
    // A failure gives -1 even if earlier records were sent; the caller is not told how much got
    // through.
    if (!sendAll(session->socket, record.data(), length)) return -1;
    total += chunk;
  }
  return static_cast<long>(total);
}

long tlsReceive(TlsSession* session, char* data, std::size_t size) {
  for (;;) {
    // Decrypted data is used up before anything else is read. A small buffer takes part of a
    // record and the next call goes on at plainAt: 1000 bytes read into 400 come out as 400, 400
    // and 200.
    if (session->plainAt < session->plain.size()) {
      std::size_t count = session->plain.size() - session->plainAt;
      if (count > size) count = size;
      std::memcpy(data, session->plain.data() + session->plainAt, count);
      session->plainAt += count;
      return static_cast<long>(count);
    }
    // Checked only after plain is drained, so data that came before the close is still delivered.
    if (session->ended) return 0;
    // Compared with the size after decrypting to see whether a record was really taken; without
    // that, a step that changes nothing would repeat forever.
    const std::size_t before = session->incoming.size();
    const SECURITY_STATUS status = decryptNext(session);
    // A record without data (TLS 1.3's post-handshake messages) goes round
    // again; one that took nothing waits for more bytes.
    if (status == SEC_E_OK && (session->incoming.size() != before || session->ended ||
                               session->plainAt < session->plain.size())) {
      continue;
    }
    if (status != SEC_E_OK && status != SEC_E_INCOMPLETE_MESSAGE) return -1;
    // Blocks until the peer sends something; this function sets no deadline of its own.
    const int received = receiveMore(session);
    if (received <= 0) return received;
  }
}

// Bytes already taken off the socket are invisible to select, so a caller waiting on the socket
// has to ask here first. The answer is also true for a partial record, so the next tlsReceive may
// still have to wait.
bool tlsHasPendingData(TlsSession* session) {
  return session->plainAt < session->plain.size() || !session->incoming.empty();
}

std::string tlsProtocol(TlsSession* session) { return session->protocol; }

void tlsClose(TlsSession* session) {
  if (session == nullptr) return;
  // The shutdown token only switches the context into closing. The Accept or Initialize call that
  // follows produces the close_notify message itself.
  DWORD type = SCHANNEL_SHUTDOWN;
  SecBuffer control = {sizeof type, SECBUFFER_TOKEN, &type};
  SecBufferDesc controlDescription = {SECBUFFER_VERSION, 1, &control};
  // A session whose context was never created has nothing to announce and is only deleted.
  if (isValid(&session->context) &&
      ApplyControlToken(&session->context, &controlDescription) == SEC_E_OK) {
    SecBuffer out = {0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDescription = {SECBUFFER_VERSION, 1, &out};
    unsigned long attributes = 0;
    TimeStamp expiry;
    SECURITY_STATUS status;
    if (session->server) {
      // The accepting side passes no credentials, since a server session does not hold any of its
      // own.
      status = AcceptSecurityContext(nullptr, &session->context, nullptr, kServerRequest, 0,
                                     nullptr, &outDescription, &attributes, &expiry);
    } else {
      status = InitializeSecurityContextA(&session->credentials, &session->context, nullptr,
                                          kClientRequest, 0, 0, nullptr, 0, nullptr,
                                          &outDescription, &attributes, &expiry);
    }
    if (!FAILED(status) && out.pvBuffer != nullptr && out.cbBuffer > 0) {
      // close_notify without waiting: a full send buffer drops it.
      u_long nonBlocking = 1;
      ioctlsocket(session->socket, FIONBIO, &nonBlocking);
      ::send(session->socket, static_cast<const char*>(out.pvBuffer),
             static_cast<int>(out.cbBuffer), 0);
      // The socket is borrowed and goes back to its owner in blocking mode. The result of the send
      // is ignored, because the session ends either way.
      nonBlocking = 0;
      ioctlsocket(session->socket, FIONBIO, &nonBlocking);
    }
    // Outside the test above, so that a token that is not sent is freed too.
    if (out.pvBuffer != nullptr) FreeContextBuffer(out.pvBuffer);
  }
  // Releases the context, a client's credentials and the certificate; closing the socket is left
  // to the caller.
  delete session;
}

}  // namespace platform
}  // namespace sorvane
