/*
 * Tests how Solidity types become Go and Java type names. The helpers build abi::Type values by
 * hand, and the tests pass them through binder tables indexed by language. The struct binders
 * record each tuple in a StructRegistry and give it a name; the plain binders only look tuples up
 * there, so a tuple has to go through a struct binder before a plain one meets it. Registry
 * entries are found under the raw name followed by the type text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accounts/abi/bind/bind.h"

namespace ostrim::accounts::abi::bind {
namespace {

using abi::Type;

// Sets only the kind, the text and the size. The integer types below leave the size at 0, so uint8
// and uint256 differ by stringKind alone and the binders must get the width from it.
Type basic(std::uint8_t kind, std::string text, int size = 0) {
  Type t;
  t.T = kind;
  t.stringKind = std::move(text);
  t.Size = size;
  return t;
}
Type sliceOf(const Type& elem) {
  Type t = basic(abi::SliceTy, elem.stringKind + "[]");
  t.Elem = std::make_shared<Type>(elem);
  return t;
}
Type arrayOf(const Type& elem, int n) {
  Type t = basic(abi::ArrayTy, elem.stringKind + "[" + std::to_string(n) + "]", n);
  t.Elem = std::make_shared<Type>(elem);
  return t;
}
// Builds the text from the member types alone: {"a", uint8} and {"b", string} give
// "(uint8,string)". The names go to TupleRawNames, at the same index as their type in TupleElems.
Type tuple(std::string rawName, std::vector<std::pair<std::string, Type>> members) {
  Type t = basic(abi::TupleTy, "(");
  t.TupleRawName = std::move(rawName);
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i) t.stringKind += ",";
    t.stringKind += members[i].second.stringKind;
    t.TupleRawNames.push_back(members[i].first);
    t.TupleElems.push_back(std::make_shared<Type>(members[i].second));
  }
  t.stringKind += ")";
  return t;
}

const Type kUint8 = basic(abi::UintTy, "uint8");
const Type kUint64 = basic(abi::UintTy, "uint64");
const Type kUint256 = basic(abi::UintTy, "uint256");
const Type kInt8 = basic(abi::IntTy, "int8");
const Type kInt24 = basic(abi::IntTy, "int24");
const Type kInt64 = basic(abi::IntTy, "int64");
const Type kInt256 = basic(abi::IntTy, "int256");
const Type kBool = basic(abi::BoolTy, "bool");
const Type kString = basic(abi::StringTy, "string");
const Type kAddress = basic(abi::AddressTy, "address");
const Type kBytes = basic(abi::BytesTy, "bytes");
const Type kBytes32 = basic(abi::FixedBytesTy, "bytes32", 32);
const Type kFunction = basic(abi::FunctionTy, "function");
const Type kHash = basic(abi::HashTy, "hash");

struct Case {
  Type type;
  std::string go, goTopic, java, javaTopic;
};

TEST(TypeBinders, PlainTypes) {
  // string and bytes become a hash as topics, because an indexed value of dynamic length is stored
  // in the log only as its hash. Java has no unsigned byte type, so uint8 maps to BigInt while
  // int8 maps to byte. For uint8[][] in Java the inner list gives "BigInts" and the outer one adds
  // "[]".
  const Case cases[] = {
      {kUint256, "*big.Int", "*big.Int", "BigInt", "BigInt"},
      {kInt24, "*big.Int", "*big.Int", "BigInt", "BigInt"},
      {kUint8, "uint8", "uint8", "BigInt", "BigInt"},
      {kInt8, "int8", "int8", "byte", "byte"},
      {kInt64, "int64", "int64", "long", "long"},
      {kInt256, "*big.Int", "*big.Int", "BigInt", "BigInt"},
      {basic(abi::IntTy, "int16"), "int16", "int16", "short", "short"},
      {basic(abi::IntTy, "int32"), "int32", "int32", "int", "int"},
      {kBool, "bool", "bool", "boolean", "boolean"},
      {kString, "string", "libcommon.Hash", "String", "Hash"},
      {kAddress, "libcommon.Address", "libcommon.Address", "Address", "Address"},
      {kBytes, "[]byte", "libcommon.Hash", "byte[]", "Hash"},
      {kBytes32, "[32]byte", "[32]byte", "byte[]", "Hash"},
      {kFunction, "[24]byte", "[24]byte", "byte[24]", "byte[24]"},
      {kHash, "hash", "hash", "hash", "hash"},
      {sliceOf(kAddress), "[]libcommon.Address", "[]libcommon.Address", "Addresses", "Addresses"},
      {arrayOf(kBytes32, 2), "[2][32]byte", "[2][32]byte", "Binaries", "Binaries"},
      {sliceOf(kString), "[]string", "[]string", "Strings", "Strings"},
      {arrayOf(kBool, 3), "[3]bool", "[3]bool", "Bools", "Bools"},
      {sliceOf(kUint256), "[]*big.Int", "[]*big.Int", "BigInts", "BigInts"},
      {sliceOf(kInt64), "[]int64", "[]int64", "long[]", "long[]"},
      {sliceOf(sliceOf(kUint8)), "[][]uint8", "[][]uint8", "BigInts[]", "BigInts[]"},
  };
  StructRegistry structs;
  for (const auto& c : cases) {
    const std::string& name = c.type.stringKind;
    EXPECT_EQ(typeBinders[LangGo](c.type, structs), c.go) << name;
    EXPECT_EQ(topicTypeBinders[LangGo](c.type, structs), c.goTopic) << name;
    // Without a tuple inside the type, the struct binders must agree with the plain ones.
    EXPECT_EQ(structTypeBinders[LangGo](c.type, structs), c.go) << name;
    EXPECT_EQ(typeBinders[LangJava](c.type, structs), c.java) << name;
    EXPECT_EQ(topicTypeBinders[LangJava](c.type, structs), c.javaTopic) << name;
    EXPECT_EQ(structTypeBinders[LangJava](c.type, structs), c.java) << name;
  }
  // No case holds a tuple, so nothing may have been registered.
  EXPECT_TRUE(structs.empty());
}

TEST(TypeBinders, NamedTypeJava) {
  // The Java name alone can't tell uint8 from uint256, as both are BigInt, so the binder also
  // takes the Solidity type: uint8 gives "Uint8" and uint256 stays "BigInt".
  const struct {
    std::string javaKind;
    Type sol;
    std::string want;
  } cases[] = {
      {"BigInt", kUint256, "BigInt"},
      {"long", kInt64, "Int64"},
      {"BigInts", sliceOf(kUint64), "Uint64s"},
      {"byte[]", kBytes, "Binary"},
      {"boolean", kBool, "Bool"},
      {"BigInt", kUint8, "Uint8"},
      {"byte", kInt8, "Int8"},
      {"Strings", sliceOf(kString), "Strings"},
      {"Address", kAddress, "Address"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(namedTypeBinders[LangJava](c.javaKind, c.sol), c.want) << c.sol.stringKind;
  }
}

TEST(TypeBindersDeathTest, NamedTypeGoIsNeverMeantToBeCalled) {
  // The call ends the process, so it runs in a death test's child process; the exit code must be 2
  // and stderr must contain the text.
  EXPECT_EXIT(namedTypeBinders[LangGo]("BigInt", kUint256), ::testing::ExitedWithCode(2),
              "this shouldn't be needed");
}

TEST(TypeBindersDeathTest, UnregisteredTupleIsADriverFault) {
  StructRegistry structs;
  const Type t = tuple("", {{"a", kUint8}});
  EXPECT_EXIT(typeBinders[LangGo](t, structs), ::testing::ExitedWithCode(2), "not registered");
}

TEST(StructRegistry, UnnamedTuplesAreNumberedInRegistrationOrder) {
  const Type first = tuple("", {{"a_value", kUint8}, {"b", kString}});
  const Type second = tuple("", {{"x", kAddress}});
  for (const Lang lang : {LangGo, LangJava}) {
    // Each language gets a fresh registry, because the names stored in it are those of one
    // language.
    StructRegistry structs;
    const std::string prefix = lang == LangGo ? "Struct" : "Class";
    EXPECT_EQ(structTypeBinders[lang](first, structs), prefix + "0");
    EXPECT_EQ(structTypeBinders[lang](second, structs), prefix + "1");
    EXPECT_EQ(structTypeBinders[lang](first, structs), prefix + "0");  // met again
    // The second pass of the first tuple found its entry under "(uint8,string)" and added none.
    EXPECT_EQ(structs.size(), 2u);
    // Once registered, the plain converters find them, also inside lists.
    EXPECT_EQ(typeBinders[lang](second, structs), prefix + "1");
    EXPECT_EQ(typeBinders[lang](sliceOf(first), structs),
              lang == LangGo ? "[]Struct0" : "Class0[]");
  }
}

TEST(StructRegistry, FieldsAndNestedTuples) {
  const Type inner = tuple("", {{"id", kUint256}});
  const Type outer = tuple("Order", {{"order_id", kUint64}, {"items", sliceOf(inner)}, {"", kBool}});
  StructRegistry go;
  // Binding outer also registers the tuple inside its items list, hence two entries.
  EXPECT_EQ(bindStructTypeGo(outer, go), "Order");
  ASSERT_EQ(go.size(), 2u);
  // The key here is "Order(uint64,(uint256)[],bool)".
  const tmplStruct& order = go.at(outer.TupleRawName + outer.stringKind);
  ASSERT_EQ(order.Fields.size(), 3u);
  EXPECT_EQ(order.Fields[0].Name, "OrderId");
  EXPECT_EQ(order.Fields[0].Type, "uint64");
  EXPECT_EQ(order.Fields[0].SolKind.stringKind, "uint64");
  EXPECT_EQ(order.Fields[1].Name, "Items");
  EXPECT_EQ(order.Fields[1].Type, "[]Struct0");  // the nested tuple was registered first
  // A member without a name stays without one; the binder makes none up.
  EXPECT_EQ(order.Fields[2].Name, "");
  EXPECT_EQ(go.at(inner.stringKind).Fields[0].Type, "*big.Int");

  StructRegistry java;
  EXPECT_EQ(bindStructTypeJava(outer, java), "Order");
  const tmplStruct& jorder = java.at(outer.TupleRawName + outer.stringKind);
  EXPECT_EQ(jorder.Fields[0].Name, "orderId");
  EXPECT_EQ(jorder.Fields[0].Type, "BigInt");
  EXPECT_EQ(jorder.Fields[1].Type, "Class0[]");
  EXPECT_EQ(jorder.Fields[2].Type, "boolean");
}

TEST(StructRegistry, SameShapeDifferentNamesAreDifferentStructs) {
  StructRegistry structs;
  // The keys "A(uint8)" and "B(uint8)" differ, so the equal member lists don't merge.
  EXPECT_EQ(bindStructTypeGo(tuple("A", {{"v", kUint8}}), structs), "A");
  EXPECT_EQ(bindStructTypeGo(tuple("B", {{"v", kUint8}}), structs), "B");
  EXPECT_EQ(structs.size(), 2u);
}

TEST(NameNormalisers, Cases) {
  EXPECT_EQ(nameNormalisers[LangGo]("transfer_from"), "TransferFrom");
  EXPECT_EQ(nameNormalisers[LangJava]("Some_value"), "someValue");
  EXPECT_EQ(decapitalise(""), "");
  EXPECT_EQ(decapitalise("__"), "");
  // Without its underscores the input is "XY", and only the first letter is made small.
  EXPECT_EQ(decapitalise("_X_y"), "xY");
  EXPECT_EQ(capitalise("my_var_name"), "MyVarName");
}

}  // namespace
}  // namespace ostrim::accounts::abi::bind
