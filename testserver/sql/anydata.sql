-- SYS.ANYDATA: a value with its type. Held as the composite sys.anydata:
--   type_code  Oracle's type code of the value: 2 NUMBER, 9 VARCHAR2,
--              12 DATE, 108 an object type's, 122 a collection type's,
--              110 a REF (type_name and type_oid: the type referred to)
--   type_name  SYS.NUMBER, SYS.VARCHAR2, SYS.DATE or OWNER.TYPE
--   val        the value's PostgreSQL text (an object's composite text)
--   type_oid   an object type's OID (ora.object_types), else NULL
-- Listed as an OPAQUE type of the catalogue; on the wire its values travel
-- as ANYDATA images (protocol/AnyData.h).
SET search_path = ora, oracle, pg_catalog, public;

CREATE TYPE sys.anydata AS (type_code integer, type_name text, val text, type_oid bytea);
INSERT INTO ora.object_types (owner, type_name, type_oid, typecode, pg_type, pg_oid)
    VALUES ('SYS', 'ANYDATA', '\x00000000000000000000000000020011', 'OPAQUE', 'sys.anydata',
            CAST('sys.anydata' AS regtype));

-- SYS.ANYDATA.ConvertNumber and the like (called as ANYDATA.name(...)).
CREATE SCHEMA anydata;
INSERT INTO ora.packages (name) VALUES ('ANYDATA');
CREATE FUNCTION anydata.convertnumber(n numeric) RETURNS sys.anydata LANGUAGE sql IMMUTABLE AS $$
    SELECT CAST(ROW(2, 'SYS.NUMBER', CAST(n AS text), NULL) AS sys.anydata) $$;
CREATE FUNCTION anydata.convertvarchar2(s text) RETURNS sys.anydata LANGUAGE sql IMMUTABLE AS $$
    SELECT CAST(ROW(9, 'SYS.VARCHAR2', s, NULL) AS sys.anydata) $$;
CREATE FUNCTION anydata.convertdate(d ora.date) RETURNS sys.anydata LANGUAGE sql IMMUTABLE AS $$
    SELECT CAST(ROW(12, 'SYS.DATE', CAST(d AS text), NULL) AS sys.anydata) $$;
CREATE FUNCTION anydata.convertobject(o anyelement) RETURNS sys.anydata LANGUAGE plpgsql STABLE AS $$
DECLARE
    t ora.object_types;
BEGIN
    SELECT * INTO t FROM ora.object_types WHERE pg_oid = pg_typeof(o) AND typecode = 'OBJECT';
    IF NOT FOUND THEN PERFORM ora.raise(22626, 'Type Mismatch while constructing or accessing OCIAnyData'); END IF;
    RETURN CAST(ROW(108, t.owner || '.' || t.type_name, CAST(o AS text), t.type_oid) AS sys.anydata);
END $$;

-- ConvertCollection: made for each collection type with the type
-- (objects.sql), as its value's text.
CREATE FUNCTION ora.anydata_of_collection(p_val text, p_owner text, p_name text) RETURNS sys.anydata
    LANGUAGE sql STABLE AS $$
    SELECT CAST(ROW(122, p_owner || '.' || p_name, p_val,
                    (SELECT type_oid FROM ora.object_types WHERE owner = p_owner AND type_name = p_name)) AS sys.anydata) $$;

-- ConvertRef: made for each REF type with the type (refs.sql), as the
-- REF's text; the type named is the one referred to.
CREATE FUNCTION ora.anydata_of_ref(p_val text, p_owner text, p_name text) RETURNS sys.anydata
    LANGUAGE sql STABLE AS $$
    SELECT CAST(ROW(110, p_owner || '.' || p_name, p_val,
                    (SELECT type_oid FROM ora.object_types WHERE owner = p_owner AND type_name = p_name)) AS sys.anydata) $$;

-- The value of an ANYDATA of the type asked for (ORA-22626 for another).
CREATE FUNCTION ora.anydata_of(a sys.anydata, p_code integer) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    IF a IS NULL OR a.type_code IS NULL THEN RETURN NULL; END IF;
    IF a.type_code <> p_code THEN
        PERFORM ora.raise(22626, 'Type Mismatch while constructing or accessing OCIAnyData');
    END IF;
    RETURN a.val;
END $$;
CREATE FUNCTION anydata.accessnumber(a sys.anydata) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
    SELECT CAST(ora.anydata_of(a, 2) AS numeric) $$;
CREATE FUNCTION anydata.accessvarchar2(a sys.anydata) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT ora.anydata_of(a, 9) $$;
CREATE FUNCTION anydata.accessdate(a sys.anydata) RETURNS ora.date LANGUAGE sql IMMUTABLE AS $$
    SELECT CAST(ora.anydata_of(a, 12) AS ora.date) $$;
CREATE FUNCTION anydata.gettypename(a sys.anydata) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT a.type_name $$;
