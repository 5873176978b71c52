/* A PKCS#11 module for tests that passes every call to another module (the
 * one named by ORVO_TEST_PKCS11_TARGET, e.g. SoftHSM2) and gives its tokens a
 * retry counter of three, as smart cards have: each wrong PIN counts, the
 * token reports CKF_USER_PIN_COUNT_LOW after one, CKF_USER_PIN_FINAL_TRY
 * after two, and after three it is blocked (CKR_PIN_LOCKED for every login,
 * the right PIN too); a right PIN resets the count. The count lives in the
 * process, which is enough for one run. */
#include <dlfcn.h>
#include <stdlib.h>

#include <p11-kit/pkcs11.h>

static CK_FUNCTION_LIST g_list;
static CK_FUNCTION_LIST_PTR g_target;
static void* g_handle;
static int g_wrong;

static CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG pin_len) {
  if (user == CKU_USER && g_wrong >= 3) return CKR_PIN_LOCKED;
  CK_RV rv = g_target->C_Login(session, user, pin, pin_len);
  if (user == CKU_USER && rv == CKR_PIN_INCORRECT && ++g_wrong >= 3) return CKR_PIN_LOCKED;
  if (user == CKU_USER && rv == CKR_OK) g_wrong = 0;
  return rv;
}

static CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  CK_RV rv = g_target->C_GetTokenInfo(slot, info);
  if (rv != CKR_OK || info == NULL) return rv;
  info->flags &= ~(CK_FLAGS)(CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED);
  if (g_wrong == 1) info->flags |= CKF_USER_PIN_COUNT_LOW;
  if (g_wrong == 2) info->flags |= CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY;
  if (g_wrong >= 3) info->flags |= CKF_USER_PIN_LOCKED;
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
    g_list.C_Login = Login;
    g_list.C_GetTokenInfo = GetTokenInfo;
  }
  *list = &g_list;
  return CKR_OK;
}
