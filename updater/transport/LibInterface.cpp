/*
 * Wraps CPackRecord in plain calls that accept null handles and turn exceptions into a null or
 * false result.
 */
#include "updater/transport/LibInterface.h"

#include <memory>

#include "updater/transport/CPackRecord.h"

CPackRecord* OpenZip(const char* sourcrZipPath, const char* password)
{
    if (!sourcrZipPath)
        return nullptr;
    try {
        // The unique_ptr frees the record when Open fails or throws; release hands it to the
        // caller, who must pass it to CloseZip.
        auto record = std::make_unique<CPackRecord>();
        if (!record->Open(sourcrZipPath, password))
            return nullptr;
        return record.release();
    } catch (...) {
        return nullptr;
    }
}

void AddZipFile(CPackRecord* nZip, const char* filename, const void* pBuf, uint32_t nLen)
{
    if (!nZip || !filename || !pBuf || nLen == 0)
        return;
    nZip->Add(filename, pBuf, nLen);
}

bool RebuildZip(CPackRecord* nZip)
{
    if (!nZip)
        return false;
    try {
        return nZip->Rebuild();
    } catch (...) {
        return false;  // the partial archive went with the unwinding
    }
}

void CloseZip(CPackRecord* nZip, bool replace)
{
    if (!nZip)
        return;
    try {
        nZip->Close(replace);
    } catch (...) {
    }
    // The record is deleted even when Close throws, so the handle is never valid after CloseZip.
    delete nZip;
}
