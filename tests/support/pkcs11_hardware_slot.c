/* A PKCS#11 module for tests that passes every call to another module (the
 * one named by ORVO_TEST_PKCS11_TARGET, e.g. SoftHSM2) and says that each of
 * its slots is a hardware slot: a software token that looks like a smart
 * card to the program. */
#include <dlfcn.h>
#include <stdlib.h>

#include <p11-kit/pkcs11.h>

static CK_FUNCTION_LIST g_list;
static CK_FUNCTION_LIST_PTR g_target;
static void* g_handle;

static CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
  CK_RV rv = g_target->C_GetSlotInfo(slot, info);
  if (rv == CKR_OK && info != NULL) info->flags |= CKF_HW_SLOT;
  return rv;
}

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (list == NULL) return CKR_ARGUMENTS_BAD;
  if (g_target == NULL) {
    const char* path = getenv("ORVO_TEST_PKCS11_TARGET");
    if (path == NULL) return CKR_GENERAL_ERROR;
    g_handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (g_handle == NULL) return CKR_GENERAL_ERROR;
    CK_C_GetFunctionList get = (CK_C_GetFunctionList)dlsym(g_handle, "C_GetFunctionList");
    if (get == NULL || get(&g_target) != CKR_OK) return CKR_GENERAL_ERROR;
    g_list = *g_target;
    g_list.C_GetSlotInfo = GetSlotInfo;
  }
  *list = &g_list;
  return CKR_OK;
}
