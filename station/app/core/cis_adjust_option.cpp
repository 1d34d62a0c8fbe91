/*
 * Keeps one process-wide CIS_ADJUST_OPTION behind a mutex: readers get a copy and writers replace
 * the whole value, so no caller sees it half-written.
 */
#include "cis_adjust_option.h"

#include <mutex>

namespace ostrevan {

namespace {

std::mutex g_CisAdjustLock;
CIS_ADJUST_OPTION g_CisAdjust;

}  // namespace

CIS_ADJUST_OPTION CurrentCisAdjust()
{
    std::lock_guard lock(g_CisAdjustLock);
    return g_CisAdjust;
}

void SetCurrentCisAdjust(const CIS_ADJUST_OPTION& option)
{
    std::lock_guard lock(g_CisAdjustLock);
    g_CisAdjust = option;
}

}  // namespace ostrevan
