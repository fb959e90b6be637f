#pragma once

#include "script/ScriptTypes.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Type indices of Java fields, shared by saved field values, replication sets and RegisterField.
enum EJavaFieldType : int32_t
{
    JavaFieldChar = 0,
    JavaFieldByte = 1,
    JavaFieldInt = 2,
    JavaFieldFloat = 3,
    JavaFieldLong = 4,
    JavaFieldShort = 5,
    JavaFieldString = 6,
    JavaFieldGameObject = 7,
    JavaFieldVector = 8,
    JavaFieldBoolean = 9,
    JavaFieldTypeCount = 10,  // 10 to 16 are the native replication fields, which have no signature
};

// The JNI signature of a field type index; null outside 0..9.
const char* JavaFieldSignature(int typeIndex);

// One bound Java method. Records in a class's list are templates (no State binding); an object's
// handler cache holds copies with its own State binding.
class CScriptMethod
{
public:
    jmethodID m_pClassMethod = nullptr;  // on the class (null when the class lacks it)
    jmethodID m_pStateMethod = nullptr;  // on the class of the object's current State object
    std::string m_sName;
    std::string m_sSignature;
    bool m_bCallOnState = false;  // calls go to the State object with the State method id
    bool m_bReresolve = false;    // the State method id must be looked up again first
    uint8_t m_uHandlerId = 0;     // 0 standard method, 1..63 fixed handlers, 127 bound at run time
    int32_t m_iHandle = 0;        // the handle GameObject.GetHandlerID gave for this record, if any
};

// One Java field known to the engine.
class CScriptField
{
public:
    jfieldID m_pFieldId = nullptr;
    std::string m_sName;
    int32_t m_iTypeIndex = 0;
};

// One replication set of a class: the fields replicated together, in declaration order, with how
// they are sent. Replication reads it; the class record owns it.
class CReplicationSet
{
public:
    // How the set was declared; replication reads the mode as flags.
    static constexpr int32_t ModeUnreliable = 0;  // NewReplicationSet
    static constexpr int32_t ModeReliable = 1;    // NewReplicationSetReliable
    static constexpr int32_t ModeAlways = 2;      // NewReplicationSetAlways: sent every time

    virtual ~CReplicationSet() = default;

    // Java field records of the class (type 0 to 9) or native field records (10 to 16); the
    // records belong to the class or to the native field table.
    std::vector<const CScriptField*> m_aEntries;
    int32_t m_iMode = ModeUnreliable;
    float m_fValue = -1.0f;  // replication's; -1 when made
};

// The record of one registered Java class. Records, their method lists and their field lists
// never move once made: standard-method slots, handler caches and handles point into them.
class CScriptClass
{
public:
    static constexpr int32_t NoType = 0xFFFF;

    CScriptClass() = default;
    virtual ~CScriptClass() = default;
    CScriptClass(const CScriptClass&) = delete;
    CScriptClass& operator=(const CScriptClass&) = delete;

    CScriptMethod* AddMethod(jmethodID methodId, const char* methodName, const char* signature);
    // First record of the name (or handler id) in this class's list, then each parent's.
    CScriptMethod* FindMethodByName(const char* methodName) const;
    CScriptMethod* FindHandlerById(uint8_t handlerId) const;

    CScriptField* AddField(jfieldID fieldId, const char* fieldName, int32_t typeIndex);
    // First record of the name in this class's own list (which holds the inherited copies).
    CScriptField* FindField(const char* fieldName) const;

    // True when this record or an ancestor has the name.
    bool IsKindOfClass(const char* name) const;
    // True when record is this record or an ancestor.
    bool IsDescendantOf(const CScriptClass* record) const;
    // This record or its nearest ancestor with the name, else null.
    const CScriptClass* FindAncestor(const char* name) const;

    CScriptClass* m_pParent = nullptr;
    jobject m_pClass = nullptr;  // global reference of the jclass; null when the VM lacks the class
    std::string m_sName;
    int32_t m_iTypeId = NoType;
    bool m_bFieldsRegistered = false;
    bool m_bGameClass = false;  // registered by the class scan: the game's, not the engine's
    std::deque<CScriptMethod> m_aMethods;
    std::deque<CScriptField> m_aFields;
    CScriptMethod* m_pOnCreate = nullptr;             // ()V
    CScriptMethod* m_pOnDestroy = nullptr;            // ()V
    CScriptMethod* m_pSetDefaultAttributes = nullptr; // ()V
    CScriptMethod* m_pOnLoadChunk = nullptr;          // (IILMapInputStream;)V
    CScriptMethod* m_pSetStateNoEnter = nullptr;      // (Ljava/lang/String;)V
    float m_fNetPriority = 1.0f;
    int32_t m_iReplicationClassNumber = -1;  // -1: not replicated

    // Handlers bound where a class lacked the method, looked up on this class: once for the class,
    // not for each of its objects (a method the class lacks costs the VM an exception each time).
    struct SOwnMethod
    {
        const CScriptMethod* m_pSource = nullptr;
        jmethodID m_pMethod = nullptr;  // null: this class lacks it too
    };
    std::vector<SOwnMethod> m_aOwnMethods;

    // What making a peer needs of the VM, looked up at the class's first peer and not again for
    // each object (a join makes thousands at once): whether the class is a GameObject, its
    // constructor ()V (null: it has none), and whether its SetThisID is GameObject's own, which
    // only stores the handle in ThisID (the engine then stores it there itself).
    struct SPeerSetup
    {
        bool m_bLookedUp = false;
        bool m_bGameObject = false;
        jmethodID m_pConstructor = nullptr;
        bool m_bPlainSetThisID = false;
    };
    SPeerSetup m_PeerSetup;

    // --- Replication data ---------------------------------------------------------------------
    // Appends a set of the fields a list names (items split at "," and ";", empty ones skipped;
    // at most 255 bytes of the list are read): an item containing a native field's name
    // (nativePositionMatrix before nativePosition) takes that native record, any other the
    // class's Java field of that name under the first of the type indices 0 to 9 whose signature
    // matches; an item that matches nothing is skipped, and said in one warning naming the class
    // and each such item (with the running native's caller). The new set's number (from 0).
    int32_t CreateReplicationSet(std::string_view fieldList, int32_t mode);
    // The set of that number; null beyond the last.
    CReplicationSet* GetReplicationSet(int32_t number) const;
    size_t GetReplicationSetCount() const { return m_aReplicationSets.size(); }
    bool IsReplicated() const { return m_iReplicationClassNumber != -1; }
    // One byte per client connection, 0 for a new one: replication's.
    void EnsureClientSlots(size_t count);
    void AddClientSlot();
    // The last byte moves into position index; nothing for an index past the end.
    void RemoveClientSlot(size_t index);
    const std::vector<uint8_t>& GetClientFlags() const { return m_aClientFlags; }
    std::vector<uint8_t>& ClientFlags() { return m_aClientFlags; }
    // Fields of the class whose copies replication has said start away from 0 (said once each).
    std::vector<const CScriptField*> m_aNonZeroStartsSaid;

    static constexpr size_t MaxReplicationList = 255;

private:
    std::vector<std::unique_ptr<CReplicationSet>> m_aReplicationSets;
    std::vector<uint8_t> m_aClientFlags;
};

// The record of a registered Java class by its name; null when there is no script host, for a
// null name, or when no class of the name is registered.
CScriptClass* FindScriptClass(const char* name);
