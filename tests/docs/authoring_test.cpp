// docs/authoring.md against the code: the script functions it lists are the
// ones the scripting host registers, and its expressions (with their mouth
// and eyebrow values) the ones a character takes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/lua.hpp"
#include "runtime/elements/character.hpp"
#include "runtime/scripting/lua_fixture.hpp"

namespace {

// The cells of each table row in the guide's section `heading` (a "## "
// heading), up to the next such heading.
std::vector<std::vector<std::string>> tableRows(const std::string& heading) {
    std::ifstream doc(OM_AUTHORING_DOC);
    EXPECT_TRUE(doc) << "cannot read " << OM_AUTHORING_DOC;
    std::vector<std::vector<std::string>> rows;
    bool inside = false;
    for (std::string line; std::getline(doc, line);) {
        if (line.starts_with("## ")) inside = line == "## " + heading;
        if (!inside || !line.starts_with("| `")) continue;
        std::vector<std::string> cells;
        std::size_t start = 1;
        for (std::size_t bar = line.find('|', start); bar != std::string::npos;
             start = bar + 1, bar = line.find('|', start)) {
            std::string cell = line.substr(start, bar - start);
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        rows.push_back(cells);
    }
    EXPECT_FALSE(rows.empty()) << "no table under \"## " << heading << "\"";
    return rows;
}

// "`scene.bg(path)`" is scene.bg, "`c:hide()`" c:hide, "`_STORE`" _STORE.
std::string codeName(const std::string& cell) {
    const std::size_t end = cell.find_first_of("(`", 1);
    return cell.substr(1, end - 1);
}

class AuthoringGuide : public lua_testing::ScriptingTest {
  protected:
    // Every global the host registers: functions by name, the members of its
    // tables as TABLE.MEMBER (an empty table by its own name), a character
    // table's methods as c:METHOD and its call form as c.
    std::set<std::string> registeredNames() {
        const platform::LuaApi& lua = platform::lua();
        lua_State* L = state();
        std::set<std::string> names;
        lua.lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        forEachMember(L, [&](const std::string& global) {
            if (lua.lua_type(L, -1) == LUA_TFUNCTION) names.insert(global);
            if (lua.lua_type(L, -1) != LUA_TTABLE) return;
            bool empty = true;
            forEachMember(L, [&](const std::string& member) {
                empty = false;
                if (lua.lua_type(L, -1) == LUA_TFUNCTION) names.insert(global + "." + member);
            });
            if (empty) names.insert(global);
        });
        platform::luaPop(L, 1);

        EXPECT_EQ(run("probe = define('Probe', 'chars/none')"), "");
        lua.lua_getglobal(L, "probe");
        forEachMember(L, [&](const std::string& method) {
            if (lua.lua_type(L, -1) == LUA_TFUNCTION) names.insert("c:" + method);
        });
        if (lua.lua_getmetatable(L, -1) != 0) {
            lua.lua_getfield(L, -1, "__call");
            if (lua.lua_type(L, -1) == LUA_TFUNCTION) names.insert("c");
            platform::luaPop(L, 2);
        }
        platform::luaPop(L, 1);
        EXPECT_EQ(run("probe = nil"), "");
        EXPECT_EQ(lua.lua_gettop(L), 0);
        return names;
    }

  private:
    // Visits the string keys of the table on top, its value on top meanwhile.
    template <class Visit>
    static void forEachMember(lua_State* L, Visit visit) {
        const platform::LuaApi& lua = platform::lua();
        lua.lua_pushnil(L);
        while (lua.lua_next(L, -2) != 0) {
            if (lua.lua_type(L, -2) == LUA_TSTRING) visit(std::string(platform::luaToString(L, -2)));
            platform::luaPop(L, 1);
        }
    }
};

TEST_F(AuthoringGuide, ListsEveryScriptFunctionTheHostRegisters) {
    std::set<std::string> listed;
    for (const auto& row : tableRows("Script functions")) listed.insert(codeName(row.at(0)));
    EXPECT_EQ(listed, registeredNames());
}

TEST(AuthoringGuideExpressions, ListsEveryExpressionWithItsValues) {
    const std::regex mouth(R"(\((-?[0-9.]+), (-?[0-9.]+)\))");
    std::vector<std::string_view> listed;
    std::vector<std::string> names;
    for (const auto& row : tableRows("Expressions")) {
        ASSERT_EQ(row.size(), 3u);
        names.push_back(codeName(row[0]));
        SCOPED_TRACE(names.back());
        runtime::Character character;
        character.setExpression(names.back());
        std::smatch values;
        ASSERT_TRUE(std::regex_match(row[1], values, mouth)) << row[1];
        EXPECT_EQ(character.exprMouth.x(), std::stof(values[1]));
        EXPECT_EQ(character.exprMouth.y(), std::stof(values[2]));
        EXPECT_EQ(character.exprEyebrow, std::stof(row[2]));
    }
    for (const std::string& name : names) listed.push_back(name);
    EXPECT_EQ(listed, runtime::expressionNames());
}

}  // namespace
