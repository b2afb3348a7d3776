/* A native script module for the tests, written the way a module author
 * would: its own copy of the interface records, nothing from the engine.
 * Built several times; the FIXTURE_* definitions make the broken variants. */

#include <stdint.h>
#include <stdio.h>

typedef struct VHSValue {
    int32_t kind; /* 0 nil, 1 bool, 2 int, 3 float, 4 string */
    int32_t reserved;
    union {
        int32_t b;
        int64_t i;
        double f;
        const char* s;
    } v;
} VHSValue;

struct VHSRuntimeCtx;
typedef int32_t (*VHSFn)(struct VHSRuntimeCtx*, const VHSValue*, int32_t, VHSValue*, void*);
typedef struct VHSRuntimeCtx {
    void* vm;
    void (*reg_vm)(void* vm, const char* module, const char* function, int32_t arity, VHSFn fn, void* user);
    void (*throw_error)(struct VHSRuntimeCtx* ctx, const char* message);
} VHSRuntimeCtx;

#ifndef FIXTURE_MODULE
#define FIXTURE_MODULE "fixture"
#endif
#ifndef FIXTURE_ABI
#define FIXTURE_ABI 1
#endif

static int64_t initCount;
static char joined[256];

#ifndef FIXTURE_NO_ABI
int32_t vhs_module_abi(void) { return FIXTURE_ABI; }
#endif
#ifndef FIXTURE_NO_NAME
const char* vhs_module_name(void) { return FIXTURE_MODULE; }
#endif
void vhs_module_init_types(void) {}

/* add(a, b): two ints. */
static int32_t fnAdd(VHSRuntimeCtx* ctx, const VHSValue* args, int32_t argCount, VHSValue* result, void* user) {
    (void)user;
    if (argCount != 2 || args[0].kind != 2 || args[1].kind != 2) ctx->throw_error(ctx, "add expects two ints");
    result->kind = 2;
    result->v.i = args[0].v.i + args[1].v.i;
    return 0;
}

/* echo(x): hands its argument straight back, so a value crosses both ways. */
static int32_t fnEcho(VHSRuntimeCtx* ctx, const VHSValue* args, int32_t argCount, VHSValue* result, void* user) {
    (void)ctx;
    (void)user;
    if (argCount < 1) return 0;
    *result = args[0];
    if (args[0].kind == 4) { /* the argument's text dies with the call: keep a copy */
        snprintf(joined, sizeof joined, "%s", args[0].v.s);
        result->v.s = joined;
    }
    return 0;
}

/* kinds(...): the kinds of its arguments as digits, "" for none. */
static int32_t fnKinds(VHSRuntimeCtx* ctx, const VHSValue* args, int32_t argCount, VHSValue* result, void* user) {
    (void)ctx;
    (void)user;
    int32_t i = 0;
    for (; i < argCount && i < (int32_t)sizeof joined - 1; ++i) joined[i] = (char)('0' + args[i].kind);
    joined[i] = '\0';
    result->kind = 4;
    result->v.s = joined;
    return 0;
}

static int32_t fnFail(VHSRuntimeCtx* ctx, const VHSValue* args, int32_t argCount, VHSValue* result, void* user) {
    (void)args;
    (void)argCount;
    (void)result;
    ctx->throw_error(ctx, (const char*)user);
    return 0; /* not reached */
}

static int32_t fnUntouched(VHSRuntimeCtx* ctx, const VHSValue* args, int32_t argCount, VHSValue* result, void* user) {
    (void)ctx;
    (void)args;
    (void)argCount;
    (void)result;
    (void)user;
    return 7;
}

static int32_t fnNullString(VHSRuntimeCtx* ctx, const VHSValue* args, int32_t argCount, VHSValue* result, void* user) {
    (void)ctx;
    (void)args;
    (void)argCount;
    (void)user;
    result->kind = 4;
    result->v.s = 0;
    return 0;
}

static int32_t fnInitCount(VHSRuntimeCtx* ctx, const VHSValue* args, int32_t argCount, VHSValue* result, void* user) {
    (void)ctx;
    (void)args;
    (void)argCount;
    (void)user;
    result->kind = 2;
    result->v.i = initCount;
    return 0;
}

static const char failMessage[] = "fixture says no";

/* The broken variant exports its initialisation under another name. */
#ifdef FIXTURE_NO_INIT
#define FIXTURE_INIT_RUNTIME fixture_init_runtime_misnamed
#else
#define FIXTURE_INIT_RUNTIME vhs_module_init_runtime
#endif
void FIXTURE_INIT_RUNTIME(VHSRuntimeCtx* ctx) {
    ++initCount;
    ctx->reg_vm(ctx->vm, FIXTURE_MODULE, "add", 2, fnAdd, 0);
    ctx->reg_vm(ctx->vm, FIXTURE_MODULE, "echo", 1, fnEcho, 0);
    ctx->reg_vm(ctx->vm, FIXTURE_MODULE, "kinds", -1, fnKinds, 0);
    ctx->reg_vm(ctx->vm, FIXTURE_MODULE, "fail", 0, fnFail, (void*)failMessage);
    ctx->reg_vm(ctx->vm, FIXTURE_MODULE, "untouched", 0, fnUntouched, 0);
    ctx->reg_vm(ctx->vm, FIXTURE_MODULE, "nullString", 0, fnNullString, 0);
    ctx->reg_vm(ctx->vm, FIXTURE_MODULE, "initCount", 0, fnInitCount, 0);
    /* Taken by the standard library: the VM keeps its own. */
    ctx->reg_vm(ctx->vm, "math", "abs", 1, fnUntouched, 0);
}
