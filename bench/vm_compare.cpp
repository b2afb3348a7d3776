// One interpreter benchmark as a whole process, the way bench/compare-lua.sh
// times it beside Lua: builds the named program with the test assembler,
// loads it from its .vhbc bytes, runs main(size) with the standard library
// registered and prints the result on one line (Floats to 9 places), so the
// script can check it against the Lua twin's. With --jit the machine runs
// with the JIT on, so JIT and interpreter can be timed as the same process
// (bench/compare-lua.sh, PAIRED=1).
//
//   vh_vm_compare [--jit] <program> [size]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

#include "bench/vm_bench_programs.h"
#include "bench/vm_compare_argcalls_programs.h"
#include "bench/vm_compare_boolrows_programs.h"
#include "bench/vm_compare_call_programs.h"
#include "bench/vm_compare_dict2_programs.h"
#include "bench/vm_compare_dispatch_programs.h"
#include "bench/vm_compare_entry_programs.h"
#include "bench/vm_compare_flags_programs.h"
#include "bench/vm_compare_fresh2_programs.h"
#include "bench/vm_compare_fresh3_programs.h"
#include "bench/vm_compare_fresh_programs.h"
#include "bench/vm_compare_key_programs.h"
#include "bench/vm_compare_locals_programs.h"
#include "bench/vm_compare_nested_programs.h"
#include "bench/vm_compare_once_programs.h"
#include "bench/vm_compare_parts_programs.h"
#include "bench/vm_compare_programs.h"
#include "bench/vm_compare_recargs_programs.h"
#include "bench/vm_compare_records_programs.h"
#include "bench/vm_compare_rows_programs.h"
#include "bench/vm_compare_s28calls_programs.h"
#include "bench/vm_compare_s28expr_programs.h"
#include "bench/vm_compare_s28handler_programs.h"
#include "bench/vm_compare_s28pages_programs.h"
#include "bench/vm_compare_s28reach_programs.h"
#include "bench/vm_compare_s28tally_programs.h"
#include "bench/vm_compare_s28text_programs.h"
#include "bench/vm_compare_s29calls_programs.h"
#include "bench/vm_compare_s29dictjit_programs.h"
#include "bench/vm_compare_s29entry_programs.h"
#include "bench/vm_compare_s29float_programs.h"
#include "bench/vm_compare_s29grid_programs.h"
#include "bench/vm_compare_s29handler_programs.h"
#include "bench/vm_compare_s29hostcall_programs.h"
#include "bench/vm_compare_s29intdict_programs.h"
#include "bench/vm_compare_s29knap_programs.h"
#include "bench/vm_compare_s30callvalue_programs.h"
#include "bench/vm_compare_s30intkeys_programs.h"
#include "bench/vm_compare_s30lexcall_programs.h"
#include "bench/vm_compare_s30libcalls_programs.h"
#include "bench/vm_compare_s30recargs_programs.h"
#include "bench/vm_compare_s31dictjit_programs.h"
#include "bench/vm_compare_s31dictremove_programs.h"
#include "bench/vm_compare_s31fieldeq_programs.h"
#include "bench/vm_compare_s31jitenter_programs.h"
#include "bench/vm_compare_s32arrays_programs.h"
#include "bench/vm_compare_s32intdict_programs.h"
#include "bench/vm_compare_s32jitdict_programs.h"
#include "bench/vm_compare_s32textkeys_programs.h"
#include "bench/vm_compare_s33calls_programs.h"
#include "bench/vm_compare_s33escape_programs.h"
#include "bench/vm_compare_s33intremove_programs.h"
#include "bench/vm_compare_s33jitdict_programs.h"
#include "bench/vm_compare_s33libcalls_programs.h"
#include "bench/vm_compare_s33texttables_programs.h"
#include "bench/vm_compare_swap_programs.h"
#include "bench/vm_compare_swaps_programs.h"
#include "bench/vm_compare_tally_programs.h"
#include "bench/vm_compare_tallyrun_programs.h"
#include "bench/vm_compare_updates_programs.h"
#include "bench/vm_compare_value_programs.h"
#include "script/jit/jit_backend_asmjit.h"
#include "script/stdlib/stdlib_registration.h"
#include "script/vm/virtual_machine.h"

namespace {

using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::VM::VirtualMachine;
using namespace VantaHollow::Bench;

// One row of the benchmark table. The row whose name matches the command line has its build
// function run on an empty ProgramBuilder, and the loaded result is entered at a bytecode function
// called main with one Int. A row therefore works only if its build leaves a main that takes one
// parameter and returns an Int or a Float, the two kinds the host can print.
struct Program {
    // Matched in full against the command line and printed in the usage list and in error
    // messages. Two rows with the same name would leave the second unreachable, because the search
    // stops at the first match.
    const char* name;
    // Passed to main when the command line gives no size. Its scale belongs to the program: 35 is
    // the argument of fib, while 1000 is the length of the arrays spectralnorm fills, so sizes
    // can't be compared between rows.
    std::int64_t size;
    // A std::function rather than a plain function pointer, because the lambdas returned by
    // fresh() carry captured state. It runs just for the chosen row, so the other programs are not
    // assembled.
    std::function<void(ProgramBuilder&)> build;
};

// fib, sum and spectral come from the benchmark header; each gets a main
// here. spectral-norm prints the norm itself, the square root of its ratio.
void addFibMain(ProgramBuilder& b) {
    // Supplies the function that main below calls by the name "fib".
    addFib(b);
    // The two numbers are the parameter count and the total of local slots, parameters included,
    // so 1, 1 means that slot 0 holds the size and there are no further locals. The call takes the
    // size from the operand stack and leaves its result there for ret.
    b.function("main", 1, 1).loadLocal(0).call("fib").ret();
}

// The same wrapper as for fib, except that the callee is named "sum" while the row in the table is
// named "sumloop". The call has to use the function's name, not the row's.
void addSumMain(ProgramBuilder& b) {
    addSumLoop(b);
    b.function("main", 1, 1).loadLocal(0).call("sum").ret();
}

// Builds a main that prepares the working arrays in bytecode, hands them to spectral together with
// n, and takes the square root of what comes back. The array setup is therefore part of the timed
// run. The frame has five slots: the size, three arrays and the loop index.
void addSpectralMain(ProgramBuilder& b) {
    addSpectralNorm(b);
    // locals: 0 n, 1 u, 2 v, 3 tmp, 4 i
    FunctionBuilder& f = b.function("main", 1, 5);
    // This loop runs while the program is being built, not in the bytecode: it emits three
    // separate newArray calls and stores their results in slots 1, 2 and 3, so u, v and tmp are
    // distinct arrays.
    for (std::uint32_t array = 1; array <= 3; ++array) {
        // The last argument of callLibrary is the number of values the library function takes from
        // the stack: 0 here, 2 for arrayPush (the array, then the value) and 1 for sqrt.
        callLibrary(f, "core", "newArray", 0).storeLocal(array);
    }
    // The two zeros mean different things. After the label and the index slot 4 come the start
    // value 0 and then the slot that holds the limit, slot 0, which is n. The limit is exclusive,
    // so the index runs from 0 to n - 1 and each array ends up with n elements. The lambda emits
    // the loop's body.
    countedLoop(f, "fill", 4, 0, 0, [&] {
        // u starts as all ones and the other two arrays as zeros, pushed as Floats so that the
        // elements have that kind from the start.
        f.loadLocal(1).pushFloat(1.0);
        // The pop drops the value arrayPush leaves behind. Without it the operand stack would grow
        // by one value per push, three for each turn of the loop.
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(2).pushFloat(0.0);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(3).pushFloat(0.0);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    // The arguments go on the stack in the order n, u, v, tmp, which is the order of slots 0 to 3.
    // The result stays on the stack as the one argument of sqrt.
    f.loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).call("spectral");
    // sqrt makes main's result a Float, so the host prints it through the nine-place branch.
    callLibrary(f, "math", "sqrt", 1).ret();
}

// The str.concat loop in a function that main calls: the JIT compiles it at
// that Call, where stringconcat's own loop compiles at the host's entry.
void addStringConcatCalled(ProgramBuilder& b) {
    // The second argument is the name the loop function is added under. It must stay the same as
    // the name in the call below, and it must not be "main", which is defined here as the wrapper.
    addStringConcatAs(b, "concatLoop");
    b.function("main", 1, 1).loadLocal(0).call("concatLoop").ret();
}

// A program of one of the vm_compare_*_programs.h headers whose entry is a
// function named after the program: entered through main(size), which calls
// that function.
std::function<void(ProgramBuilder&)> fresh(void (*add)(ProgramBuilder&), const char* entry) {
    // Both captures are by value because the lambda runs long after fresh() has returned and its
    // parameters are gone. For entry that copies the pointer and not the characters, so callers
    // must pass text that lives as long as the table, as the string literals there do.
    return [add, entry](ProgramBuilder& b) {
        // Must add a function named exactly as entry says and no main of its own, since main is
        // added next.
        add(b);
        // For the slicemeans row this gives a main that receives 2'000'000, calls
        // slicemeans(2'000'000) and returns its sum. The benchmark function is thus entered by a
        // bytecode Call and not directly by the host.
        b.function("main", 1, 1).loadLocal(0).call(entry).ret();
    };
}

// The rows come in three forms. A bare adder has to define main itself; a lambda fixes an extra
// argument, as with the flag that separates dictstring from dictint; fresh() adds a main in front
// of an adder that has none. The text given to fresh() is the name of the bytecode function, which
// can differ from the adder's own name, as in liferowsstack with addLifeRowsOnStack. The order of
// the rows matters only for the usage list.
const Program kPrograms[] = {
    {"fib", 35, addFibMain},
    {"sumloop", 100'000'000, addSumMain},
    {"nbody", 1'000'000, addStandardNBody},
    {"spectralnorm", 1000, addSpectralMain},
    {"binarytrees", 16, addBinaryTrees},
    {"stringadd", 2'000'000, addStringAdd},
    {"stringconcat", 2'000'000, addStringConcat},
    {"stringconcatcall", 2'000'000, addStringConcatCalled},
    {"append", 100'000, addNaiveAppend},
    {"dictstring", 500'000, [](ProgramBuilder& b) { addDictionary(b, true); }},
    {"dictint", 1'000'000, [](ProgramBuilder& b) { addDictionary(b, false); }},
    {"prefixflips", 10, addPrefixFlips},
    {"boolsieve", 2'000'000, addBoolSieve},
    {"reachcells", 1000, addReachCells},
    {"lifegrid", 1000, addLifeGrid},
    {"queens", 13, addQueens},
    {"tinyvm", 3'000'000, addTinyVm},
    {"escapetime", 1000, addEscapeTime},
    {"tak", 800, addTak},
    {"ackermann", 10, addAckermann},
    {"binomial", 13, addBinomial},
    {"rangesum", 5'000'000, addRangeSum},
    {"evenodd", 10000, addEvenOdd},
    {"hofstadter", 3000, addHofstadter},
    {"longkeys", 200'000, addLongKeys},
    {"particles", 20000, addParticles},
    {"dotproducts", 20000, addDotProducts},
    {"horner", 3'000'000, addHorner},
    {"springs", 50000, addSprings},
    {"inventory", 40000, addInventory},
    {"shortestpaths", 6000, addShortestPaths},
    {"memocollatz", 1'000'000, addMemoCollatz},
    {"wordtally", 2'000'000, addWordTally},
    {"pairsums", 3'000'000, addPairSums},
    {"pricesum", 20000, addPriceSum},
    {"wordcount", 1'000'000, addWordCount},
    {"recordwalk", 40'000'000, addRecordWalk},
    {"ledger", 10000, addLedger},
    {"payments", 30'000'000, addPayments},
    {"unionroots", 3'000'000, addUnionRoots},
    {"pricebook", 20'000'000, addPriceBook},
    {"permutedsums", 40000, addPermutedSums},
    {"wordnumbers", 10000, addWordNumbers},
    {"runningtotals", 60000, addRunningTotals},
    {"rollinghash", 30000, addRollingHash},
    {"digitsums", 3'000'000, addDigitSums},
    {"lcgsteps", 30'000'000, addLcgSteps},
    {"cellcounts", 30'000'000, addCellCounts},
    {"histogram", 20'000'000, addHistogram},
    {"listvisits", 20'000'000, addListVisits},
    {"exprtrees", 400, addExprTrees},
    {"wordlengths", 30'000'000, addWordLengths},
    {"labellengths", 30'000'000, addLabelLengths},
    {"textwidths", 30'000'000, addTextWidths},
    {"namescores", 20'000'000, addNameScores},
    {"digitwidths", 10'000'000, addDigitWidths},
    {"tagweights", 20'000'000, addTagWeights},
    {"padlabels", 5'000'000, addPadLabels},
    {"joinwords", 3'000'000, addJoinWords},
    {"symbols", 3000, addSymbols},
    {"tagset", 3000, addTagSet},
    {"sparseids", 30'000'000, addSparseIds},
    {"stockorders", 30'000'000, addStockOrders},
    {"wordfreq", 3000, addWordFreq},
    {"categorytotals", 3000, addCategoryTotals},
    {"palettesums", 3000, addPaletteSums},
    {"eventcounters", 20'000'000, addEventCounters},
    {"settingsreads", 20'000'000, addSettingsReads},
    {"topiccounts", 20'000'000, addTopicCounts},
    {"pagevisits", 20'000'000, addPageVisits},
    {"freshwords", 5'000'000, addFreshWords},
    {"cyclesteps", 100'000, addCycleSteps},
    {"statusrows", 1'000'000, addStatusRows},
    {"tagruns", 2'000'000, addTagRuns},
    {"keywordscan", 2000, addKeywordScan},
    {"distinctnames", 1000, addDistinctNames},
    {"ordertotals", 3000, addOrderTotals},
    {"stopwords", 3000, addStopWords},
    {"linkcrawl", 300, addLinkCrawl},
    {"scatterids", 1'000'000, addScatterIds},
    {"skutable", 300'000, addSkuTable},
    {"factchains", 1'000'000, addFactChains},
    {"coinsplits", 20'000, addCoinSplits},
    {"stepmemo", 300'000, addStepMemo},
    {"diatomic", 20'000, addDiatomic},
    {"mixedids", 500'000, addMixedIds},
    {"tallyinto", 100'000, addTallyInto},
    {"wordsinto", 30'000, addWordsInto},
    {"legacyids", 1'000'000, addLegacyIds},
    {"idring", 1'000'000, addIdRing},
    {"sensorsums", 20'000'000, addSensorSums},
    {"lengthhist", 20'000'000, addLengthHist},
    {"configreads", 20'000'000, addConfigReads},
    {"flagchecks", 20'000'000, addFlagChecks},
    {"optionreads", 10'000'000, addOptionReads},
    {"permwalk", 10, addPermWalk},
    {"configwalk", 12, addConfigWalk},
    {"gridcells", 100'000, addGridCells},
    {"callmemo", 100'000, addCallMemo},
    {"namematch", 20'000'000, addNameMatch},
    {"textfill", 20'000'000, addTextFill},
    {"translines", 5'000'000, addTransLines},
    {"fieldrows", 5'000'000, addFieldRows},
    {"labelrows", 1'000'000, addLabelRows},
    {"framehistory", 1'000'000, addFrameHistory},
    {"laddermemo", 1'000'000, addLadderMemo},
    {"heapsorts", 1000, fresh(addHeapSorts, "heapsorts")},
    {"subsetsums", 25, fresh(addSubsetSums, "subsetsums")},
    {"stackvm", 1'000'000, fresh(addStackVm, "stackvm")},
    {"tarai", 12, fresh(addTarai, "tarai")},
    {"delannoy", 11, fresh(addDelannoy, "delannoy")},
    {"relax", 4000, fresh(addRelax, "relax")},
    {"joinedkeys", 500, fresh(addJoinedKeys, "joinedkeys")},
    {"gridbfs", 300, fresh(addGridBfs, "gridbfs")},
    {"floatsearch", 500'000, fresh(addFloatSearch, "floatsearch")},
    {"boolwindows", 1000, fresh(addBoolWindows, "boolwindows")},
    {"colourings", 22, fresh(addColourings, "colourings")},
    {"quicksorts", 1000, fresh(addQuickSorts, "quicksorts")},
    {"springnet", 30000, fresh(addSpringNet, "springnet")},
    {"juliaset", 600, fresh(addJuliaSet, "juliaset")},
    {"numtext", 2'000'000, fresh(addNumText, "numtext")},
    {"handlervm", 1'000'000, fresh(addHandlerVm, "handlervm")},
    {"stridesieve", 1'000'000, fresh(addStrideSieve, "stridesieve")},
    {"zigzag", 35, fresh(addZigZag, "zigzag")},
    {"recordcalls", 10000, fresh(addRecordCalls, "recordcalls")},
    {"entryease", 10'000'000, addEntryEase},
    {"entrywindows", 5'000'000, addEntryWindows},
    {"oncesearch", 2'000'000, addOnceSearch},
    {"oncedots", 2'000'000, addOnceDots},
    {"rebuiltids", 200'000, addRebuiltIds},
    {"rebuiltrows", 500'000, addRebuiltRows},
    {"slicemeans", 2'000'000, fresh(addSliceMeans, "slicemeans")},
    {"binsearches", 2'000'000, fresh(addBinSearches, "binsearches")},
    {"automaton", 6000, fresh(addAutomaton, "automaton")},
    {"bestmix", 40'000, fresh(addBestMix, "bestmix")},
    {"bodypairs", 3000, fresh(addBodyPairs, "bodypairs")},
    {"rayspheres", 300, fresh(addRaySpheres, "rayspheres")},
    {"mergesorts", 1000, fresh(addMergeSorts, "mergesorts")},
    {"knapsacks", 23, fresh(addKnapsacks, "knapsacks")},
    {"shelfscans", 20000, fresh(addShelfScans, "shelfscans")},
    {"treewalks", 8000, fresh(addTreeWalks, "treewalks")},
    {"drawdowns", 20000, fresh(addDrawdowns, "drawdowns")},
    {"chainpaths", 33, fresh(addChainPaths, "chainpaths")},
    {"stairclimbs", 34, fresh(addStairClimbs, "stairclimbs")},
    {"gridsums", 3000, fresh(addGridSums, "gridsums")},
    {"recordsums", 30000, fresh(addRecordSums, "recordsums")},
    {"madeflags", 1'000'000, fresh(addMadeFlags, "madeflags")},
    {"matmuls", 300, fresh(addMatMuls, "matmuls")},
    {"pickrecords", 20000, fresh(addPickRecords, "pickrecords")},
    {"valuelocals", 5'000'000, fresh(addValueLocals, "valuelocals")},
    {"valuetable", 2'000'000, fresh(addValueTable, "valuetable")},
    {"statesteps", 5'000'000, fresh(addStateSteps, "statesteps")},
    {"matrows", 400, fresh(addMatRows, "matrows")},
    {"splitsums", 6000, fresh(addSplitSums, "splitsums")},
    {"tallyscatter", 2'000'000, fresh(addTallyScatter, "tallyscatter")},
    {"itemprobes", 1'000'000, fresh(addItemProbes, "itemprobes")},
    {"textcalls", 24, fresh(addTextCalls, "textcalls")},
    {"tallyscale", 2'000'000, fresh(addTallyScale, "tallyscale")},
    {"tallywrap", 2'000'000, fresh(addTallyWrap, "tallywrap")},
    {"tallytext", 2'000'000, fresh(addTallyText, "tallytext")},
    {"tallycost", 2'000'000, fresh(addTallyCost, "tallycost")},
    {"tallyshuffle", 2'000'000, fresh(addTallyShuffle, "tallyshuffle")},
    {"tallyspread", 2'000'000, fresh(addTallySpread, "tallyspread")},
    {"rowprefix", 10000, fresh(addRowPrefix, "rowprefix")},
    {"rowblend", 10000, fresh(addRowBlend, "rowblend")},
    {"sudokus", 100, fresh(addSudokus, "sudokus")},
    {"exprparse", 500, fresh(addExprParse, "exprparse")},
    {"lurows", 400, fresh(addLuRows, "lurows")},
    {"cubicset", 300, fresh(addCubicSet, "cubicset")},
    {"powerrows", 200, fresh(addPowerRows, "powerrows")},
    {"listreverse", 10000, fresh(addListReverse, "listreverse")},
    {"liferows", 1000, fresh(addLifeRows, "liferows")},
    {"liferowsstack", 1000, fresh(addLifeRowsOnStack, "liferowsstack")},
    {"gridpaths", 400, fresh(addGridPaths, "gridpaths")},
    {"rowlife", 1000, fresh(addRowLife, "rowlife")},
    {"heatswap", 5000, fresh(addHeatSwap, "heatswap")},
    {"tribsteps", 200000, fresh(addTribSteps, "tribsteps")},
    {"treedescend", 300, fresh(addTreeDescend, "treedescend")},
    {"bintally", 10'000'000, fresh(addBinTally, "bintally")},
    {"turnrows", 60000, fresh(addTurnRows, "turnrows")},
    {"recordmoves", 10000, fresh(addRecordMoves, "recordmoves")},
    {"eventbus", 10'000'000, fresh(addEventBus, "eventbus")},
    {"gatesteps", 10'000'000, fresh(addGateSteps, "gatesteps")},
    {"cellcodes", 1'000'000, fresh(addCellCodes, "cellcodes")},
    {"widenumbers", 1'000'000, fresh(addWideNumbers, "widenumbers")},
    {"weightedtally", 2'000'000, fresh(addWeightedTally, "weightedtally")},
    {"strideprobes", 2'000'000, fresh(addStrideProbes, "strideprobes")},
    {"pairtally", 2'000'000, fresh(addPairTally, "pairtally")},
    {"sortedlinks", 4000, fresh(addSortedLinks, "sortedlinks")},
    {"regstack", 1000, fresh(addRegStack, "regstack")},
    {"cursorscan", 300, fresh(addCursorScan, "cursorscan")},
    {"firstseen", 2'000'000, fresh(addFirstSeen, "firstseen")},
    {"windowids", 2'000'000, fresh(addWindowIds, "windowids")},
    {"eventheap", 1'000'000, fresh(addEventHeap, "eventheap")},
    {"slotholes", 2'000'000, fresh(addSlotHoles, "slotholes")},
    {"labeltrees", 23, fresh(addLabelTrees, "labeltrees")},
    {"tagmaxes", 23, fresh(addTagMaxes, "tagmaxes")},
    {"toggleids", 2'000'000, fresh(addToggleIds, "toggleids")},
    {"stackpops", 3'000'000, fresh(addStackPops, "stackpops")},
    {"queueids", 2'000'000, fresh(addQueueIds, "queueids")},
    {"handleset", 2'000'000, fresh(addHandleSet, "handleset")},
    {"sessionids", 2'000'000, fresh(addSessionIds, "sessionids")},
    {"minutebuckets", 2'000'000, fresh(addMinuteBuckets, "minutebuckets")},
    {"tenthids", 2'000'000, fresh(addTenthIds, "tenthids")},
    {"batchdrain", 2'000'000, fresh(addBatchDrain, "batchdrain")},
    {"evictids", 2'000'000, fresh(addEvictIds, "evictids")},
    {"signalroute", 10'000'000, fresh(addSignalRoute, "signalroute")},
    {"foldsteps", 10'000'000, fresh(addFoldSteps, "foldsteps")},
    {"textroutes", 10'000'000, fresh(addTextRoutes, "textroutes")},
    {"verbcodes", 10'000'000, fresh(addVerbCodes, "verbcodes")},
    {"vocabtally", 10'000'000, fresh(addVocabTally, "vocabtally")},
    {"phasewalk", 10'000'000, fresh(addPhaseWalk, "phasewalk")},
    {"optiontally", 10'000'000, fresh(addOptionTally, "optiontally")},
    {"dampstop", 2000, fresh(addDampStop, "dampstop")},
    {"fallsteps", 2000, fresh(addFallSteps, "fallsteps")},
    {"logisticleave", 2000, fresh(addLogisticLeave, "logisticleave")},
    {"quadleave", 4000, fresh(addQuadLeave, "quadleave")},
    {"savingsplan", 2000, fresh(addSavingsPlan, "savingsplan")},
    {"spiralin", 2000, fresh(addSpiralIn, "spiralin")},
    {"entrynumbers", 10'000'000, fresh(addEntryNumbers, "entrynumbers")},
    {"entryrows", 5'000'000, fresh(addEntryRows, "entryrows")},
    {"lexsteps", 10'000'000, fresh(addLexSteps, "lexsteps")},
    {"rollkeys", 5'000'000, fresh(addRollKeys, "rollkeys")},
    {"flowlinks", 5'000'000, fresh(addFlowLinks, "flowlinks")},
    {"rulesteps", 10'000'000, fresh(addRuleSteps, "rulesteps")},
    {"dfsvisits", 10000, fresh(addDfsVisits, "dfsvisits")},
    {"clampwalk", 5'000'000, fresh(addClampWalk, "clampwalk")},
    {"clampsums", 20'000'000, fresh(addClampSums, "clampsums")},
    {"usernames", 3'000'000, fresh(addUserNames, "usernames")},
    {"sensortally", 3'000'000, fresh(addSensorTally, "sensortally")},
    {"gcdsums", 3'000'000, fresh(addGcdSums, "gcdsums")},
    {"kindswitch", 10'000'000, fresh(addKindSwitch, "kindswitch")},
    {"statusfilter", 20'000'000, fresh(addStatusFilter, "statusfilter")},
    {"bandleaves", 5'000'000, fresh(addBandLeaves, "bandleaves")},
    {"drainqueue", 300'000, fresh(addDrainQueue, "drainqueue")},
    {"bracketpairs", 10'000'000, fresh(addBracketPairs, "bracketpairs")},
    {"undostack", 10'000'000, fresh(addUndoStack, "undostack")},
    {"minstack", 10'000'000, fresh(addMinStack, "minstack")},
    {"skuprices", 3'000'000, fresh(addSkuPrices, "skuprices")},
    {"tagchecks", 3'000'000, fresh(addTagChecks, "tagchecks")},
    {"leaveids", 3'000'000, fresh(addLeaveIds, "leaveids")},
    {"lastseen", 3'000'000, fresh(addLastSeen, "lastseen")},
    {"partstock", 3'000'000, fresh(addPartStock, "partstock")},
    {"leafweights", 22, fresh(addLeafWeights, "leafweights")},
    {"blendsums", 20'000'000, fresh(addBlendSums, "blendsums")},
};

// Kept where the compiler can't see that nothing reads it.
char* volatile gShifted = nullptr;

}  // namespace

// Strips the options, finds the row, then builds, loads and runs its program once. The exit code
// tells a script what happened: 0 when a result was printed, 1 when building or running threw, 2
// when the command line named no known program. Only the result goes to stdout; usage and errors
// go to stderr, so they can't be mistaken for a result.
int main(int argc, char** argv) {
    bool jit = false;
    // --shift n: n × 16 bytes of heap taken before the machine is made, which
    // moves where its blocks (the operand stack among them) start against
    // cache lines: for seeing whether a program's speed hangs on that.
    std::size_t shift = 0;
    // Options are read only ahead of the program name. Each one handled is dropped by moving argv
    // forward and lowering argc with it, so afterwards argv[1] is the program and argv[2] the
    // size. With "--jit --shift 3 fib 30", argc goes from 6 to 5 to 3 and argv[1] ends as "fib".
    while (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
        if (std::strcmp(argv[1], "--jit") == 0) {
            jit = true;
        } else if (std::strcmp(argv[1], "--shift") == 0 && argc > 2) {
            // The test for argc > 2 guarantees that argv[2] is there to read. Text that doesn't
            // start with a number reads as 0, which means no shift.
            shift = std::strtoull(argv[2], nullptr, 10);
            // Drops one argument for the option's number; the shared step at the end of the loop
            // drops the second, so --shift uses up two in total.
            --argc;
            ++argv;
        } else {
            // Leaves the argument where it is, so an unknown option, or --shift as the last word,
            // is then looked up as a program name and ends in the "unknown program" message with
            // exit code 2.
            break;
        }
        --argc;
        ++argv;
    }
    // The test for zero matters: 0 * 16 - 8 would wrap round to an enormous unsigned size. The 8
    // bytes taken off leave room for an allocator's header where it has one of that size: n = 4
    // asks for 56 bytes, which then fill 64. The contents are left unset, as only the block's
    // place in the heap counts. It has to be allocated before the machine and is held until main
    // returns, so the space isn't reused during the run.
    const std::unique_ptr<char[]> shifted(shift > 0 ? new char[shift * 16 - 8] : nullptr);
    // Compilers may remove a new whose result is unused. Writing the address to a volatile pointer
    // is a visible effect, so the block really is allocated. Ownership stays with shifted.
    gShifted = shifted.get();
    // Tested after the options are stripped, so a lone --jit also prints the usage text.
    if (argc < 2) {
        std::fprintf(stderr, "usage: vh_vm_compare [--jit] [--shift n] <program> [size]\nprograms:");
        // Taken from the table itself, so a new row shows up here without further work.
        for (const Program& p : kPrograms) std::fprintf(stderr, " %s", p.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    // As a string_view the name is compared by its characters in the loop below; comparing two
    // char pointers would compare addresses and find no match.
    const std::string_view name = argv[1];
    for (const Program& p : kPrograms) {
        if (name != p.name) continue;
        // A size on the command line replaces the row's default. Text that doesn't start with a
        // number reads as 0 and is run as size 0, and arguments after the size are ignored.
        const std::int64_t size = argc > 2 ? std::strtoll(argv[2], nullptr, 10) : p.size;
        // Covers assembling, loading, library registration and the run itself, so a std::exception
        // from any of these steps becomes one line on stderr and exit code 1.
        try {
            ProgramBuilder builder;
            p.build(builder);
            // Declared ahead of the machine and the result, so it is destroyed after both: the
            // bytecode stays alive for as long as the machine that ran it, and the machine for as
            // long as the value it returned.
            const BytecodeProgram program = builder.load();
            VirtualMachine vm;
            // Has to come before the call, because the programs reach functions such as core's
            // newArray and arrayPush or math's sqrt through the library.
            BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm);
            // Switched on before the first call, so the JIT is available from main's entry
            // onwards. The machine is given ownership of the backend.
            if (jit) vm.enableJit(std::make_unique<BrackwenScript::Script::VM::JitBackendAsmJit>());
            // The single Int matches main's one parameter and lands in its local slot 0.
            const Value result = vm.callFunction(program, "main", {Value::fromInt(size)});
            // Floats get a fixed nine places so that the text can be compared with the twin's. A
            // result of another kind is read as an Int, which is why a main has to return one of
            // these two.
            if (result.is(BrackwenScript::Script::Runtime::ValueKind::Float)) {
                std::printf("%.9f\n", result.asFloat());
            } else {
                // std::int64_t is long on some platforms and long long on others; the cast makes
                // the argument fit %lld on both.
                std::printf("%lld\n", static_cast<long long>(result.asInt()));
            }
            return 0;
        } catch (const std::exception& e) {
            // The program's name goes in front of the message, so a failure can be told apart when
            // a script runs many programs in a row.
            std::fprintf(stderr, "%s: %s\n", p.name, e.what());
            return 1;
        }
    }
    // Reached only when no row matched, since a matching row returns from inside the loop whether
    // it succeeds or throws a std::exception.
    std::fprintf(stderr, "unknown program: %s\n", argv[1]);
    return 2;
}
