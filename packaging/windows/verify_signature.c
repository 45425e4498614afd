/* The installer's check of a downloaded program before it runs it: the file must carry a valid
 * Authenticode signature that chains to a root this Windows trusts, and the certificate that
 * signed it must name the expected publisher.
 *
 *     verify_signature.exe <file>
 *
 * Exits 0 when all of that holds. Otherwise it exits with one of the codes below and writes one
 * line saying why on standard error (the installer shows its own message; the line is for logs).
 * There is no way to skip the check: the expected publisher is compiled in (VELORIN_TRUSTED_SIGNER,
 * "Microsoft Corporation" for the shipped installer, which downloads Microsoft's WebView2
 * bootstrapper).
 *
 * WinVerifyTrust with WINTRUST_ACTION_GENERIC_VERIFY_V2 checks the image hash against the
 * signature and the signer's chain against the trusted roots; the signer's name is read from the
 * leaf of that same chain, so the name compared is the one WinVerifyTrust vouched for. */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#ifndef VELORIN_TRUSTED_SIGNER
#define VELORIN_TRUSTED_SIGNER L"Microsoft Corporation"
#endif

enum {
    kTrusted = 0,
    kNotTrusted = 1,   /* no signature, a bad one, a changed file, or an untrusted chain */
    kOtherSigner = 2,  /* trusted, but signed by someone else */
    kUsage = 3,
};

/* The simple display name (the subject's common name, as Windows shows it) of the certificate
 * that signed the file, from the state WinVerifyTrust kept; empty when there is none. */
static void signer_name(HANDLE state, wchar_t* name, DWORD size) {
    name[0] = L'\0';
    CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
    if (!data)
        return;
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(data, 0, FALSE, 0);
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert)
        return;
    CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, NULL, name, size);
}

#ifdef VELORIN_SIGNATURE_CHECK_LOG
/* Test builds of the check only (never the shipped one): each run appends the checked file's size
 * and the exit code to the file that the environment variable VELORIN_TEST_SIGNATURE_CHECK_LOG
 * names, so that a test can tell whether the installer had a download checked at all. */
static int recorded(const wchar_t* path, int result) {
    const wchar_t* log_path = _wgetenv(L"VELORIN_TEST_SIGNATURE_CHECK_LOG");
    if (!log_path || !*log_path)
        return result;
    long long size = -1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path, GetFileExInfoStandard, &data))
        size = ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    FILE* log = _wfopen(log_path, L"a");
    if (log) {
        fprintf(log, "%lld %d\n", size, result);
        fclose(log);
    }
    return result;
}
#else
#define recorded(path, result) (result)
#endif

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fwprintf(stderr, L"usage: verify_signature <file>\n");
        return kUsage;
    }

    WINTRUST_FILE_INFO file = {0};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = argv[1];

    WINTRUST_DATA trust = {0};
    trust.cbStruct = sizeof trust;
    trust.dwUIChoice = WTD_UI_NONE;
    trust.fdwRevocationChecks = WTD_REVOKE_NONE;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &file;
    trust.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG status = WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &trust);

    int result = kTrusted;
    wchar_t name[256];
    if (status != ERROR_SUCCESS) {
        fwprintf(stderr, L"verify_signature: %ls is not signed by a trusted publisher (0x%08lx)\n",
                 argv[1], (unsigned long)status);
        result = kNotTrusted;
    } else {
        signer_name(trust.hWVTStateData, name, sizeof name / sizeof name[0]);
        if (wcscmp(name, VELORIN_TRUSTED_SIGNER) != 0) {
            fwprintf(stderr, L"verify_signature: %ls is signed by \"%ls\", not by \"%ls\"\n", argv[1],
                     name, VELORIN_TRUSTED_SIGNER);
            result = kOtherSigner;
        }
    }

    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &trust);
    return recorded(argv[1], result);
}
