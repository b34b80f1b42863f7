/*
 * Supplies fixed JSON reports, so repeated requests see identical bytes and tests can compare
 * against known figures. The texts are literals or live in a map built once, which means the
 * returned views and references stay valid while the server runs.
 */
#include "reports.h"

namespace sample_node {

// The adjacent raw literals join into one line of JSON without breaks. The segments differ on
// purpose-relevant points: the transactions file is 45 percent done (9663676416 of 21474836480
// bytes), the headers file is complete with an empty webseeds list and null for peers, and the
// bodies file has barely begun. The execution figures are all zero.
std::string_view snapshotSync() {
  return R"({"syncStages":{"stagesList":["OtterSync","Headers","BlockHashes","Bodies","Senders",)"
         R"("Execution","HashState","IntermediateHashes","CallTraces","AccountHistoryIndex",)"
         R"("StorageHistoryIndex","LogIndex","TxLookup","Finish"],"currentStage":0},)"
         R"("snapshotDownload":{"downloaded":318093812736,"total":1138211758080,)"
         R"("totalTime":1843.25,"downloadRate":104857600,"uploadRate":2097152,"peers":41,)"
         R"("files":1247,"connections":96,"alloc":1288490188,"sys":4294967296,)"
         R"("downloadFinished":false,"segmentsDownloading":{)"
         R"("v1-017500-018000-transactions.seg":{"name":"v1-017500-018000-transactions.seg",)"
         R"("totalBytes":21474836480,"downloadedBytes":9663676416,)"
         R"("webseeds":[{"url":"https://snapshots.example.org/mainnet/","downloadRate":41943040}],)"
         R"("peers":[{"url":"192.0.2.17:42069","downloadRate":5242880},)"
         R"({"url":"198.51.100.4:30303","downloadRate":3145728}]},)"
         R"("v1-017500-018000-headers.seg":{"name":"v1-017500-018000-headers.seg",)"
         R"("totalBytes":536870912,"downloadedBytes":536870912,"webseeds":[],"peers":null},)"
         R"("v1-018000-018500-bodies.seg":{"name":"v1-018000-018500-bodies.seg",)"
         R"("totalBytes":1073741824,"downloadedBytes":104857600,)"
         R"("webseeds":[{"url":"https://snapshots.example.org/mainnet/","downloadRate":20971520}],)"
         R"("peers":[{"url":"203.0.113.9:42069","downloadRate":1048576}]}},)"
         R"("torrentMetadataReady":1247},)"
         R"("snapshotIndexing":{"segments":[{"segmentName":"v1-017000-017500-transactions.seg",)"
         R"("percent":64,"alloc":536870912,"sys":1073741824}],"timeElapsed":312.5},)"
         R"("blockExecution":{"from":0,"to":0,"blockNumber":0,"blkPerSec":0,"txPerSec":0,)"
         R"("mgasPerSec":0,"gasState":0,"batch":0,"alloc":0,"sys":0,"timeElapsed":0}})";
}

// These four names are also the keys of databaseTables. A name added only here would be listed,
// yet its tables request would get a 404.
std::string_view databaseNames() {
  return R"(["chaindata","txpool","downloader","polygon-bridge"])";
}

// The std::less<> comparator allows lookups by string_view or literal without building a
// std::string. Iteration follows sorted key order, not the order of the list above.
const std::map<std::string, std::string, std::less<>>& databaseTables() {
  // A local static is initialised on the first call, and the language makes that happen once even
  // when several request threads arrive together. Afterwards the map is const and is read without
  // a lock.
  static const std::map<std::string, std::string, std::less<>> tables{
      {"chaindata",
       R"([{"Name":"AccountChangeSet","Count":918237645,"Size":64424509440},)"
       R"({"Name":"BlockBody","Count":18500000,"Size":2147483648},)"
       R"({"Name":"CanonicalHeader","Count":18500000,"Size":1073741824},)"
       R"({"Name":"Code","Count":0,"Size":8192},)"
       R"({"Name":"PlainState","Count":245018833,"Size":41875931136},)"
       R"({"Name":"TxSender","Count":2104857600,"Size":48318382080}])"},
      {"txpool",
       R"([{"Name":"PoolTransaction","Count":5120,"Size":10485760},)"
       R"({"Name":"RecentLocalTransaction","Count":0,"Size":4096}])"},
      {"downloader",
       R"([{"Name":"BittorrentCompletion","Count":1247,"Size":1048576},)"
       R"({"Name":"BittorrentInfo","Count":1247,"Size":524288}])"},
      {"polygon-bridge",
       R"([{"Name":"BorEvents","Count":0,"Size":4096},{"Name":"BorEventNums","Count":0,"Size":4096}])"},
  };
  return tables;
}

}  // namespace sample_node
