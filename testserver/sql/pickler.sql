-- DBMS_PICKLER.GET_TYPE_SHAPE: a type's OID, version and type image (the
-- type descriptor clients parse to learn its attributes), from the type
-- catalogue (ora.object_types, ora.object_type_attrs).
SET search_path = ora, oracle, pg_catalog, public;

-- One byte (v taken modulo 256: -127 is 0x81), two and four big-endian bytes.
CREATE FUNCTION ora.tds_b1(v integer) RETURNS bytea LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT set_byte('\x00'::bytea, 0, v & 255) $$;
CREATE FUNCTION ora.tds_b2(v integer) RETURNS bytea LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT int2send(CAST(v AS smallint)) $$;
CREATE FUNCTION ora.tds_b4(v integer) RETURNS bytea LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT int4send(v) $$;

-- The type-image element of an attribute or a collection's element.
-- Opcodes: 1 CHAR, 2 DATE, 6 NUMBER (precision, scale; also FLOAT, whose
-- scale is -127), 7 VARCHAR2 (length, form, character set id), 8 BOOLEAN,
-- 19 RAW (length), 21/23/33 TIMESTAMP [WITH [LOCAL] TIME ZONE] (fractional
-- digits), 24 INTERVAL (kind 7 YEAR TO MONTH or 10 DAY TO SECOND, leading
-- and fractional digits), 27 a type by reference (the four-byte offset of
-- its own image in this one, then 250 object, 251 collection, 58 opaque), 29 CLOB, 30 BLOB, 31 BFILE,
-- 37 BINARY_FLOAT, 45 BINARY_DOUBLE, 39 ... 40 an object held inline (an
-- attribute of a FINAL type). An attribute of a NOT FINAL type is 27 with
-- the kind 108: a client holds it by reference (its own instance), and its
-- value still lies inline in its owner's image, as clients read it.
CREATE FUNCTION ora.tds_element(p_owner text, p_name text, p_length integer, p_precision integer, p_scale integer,
                                p_char_used text, p_form integer, p_inline boolean) RETURNS bytea LANGUAGE plpgsql STABLE AS $$
DECLARE
    t record;
    a record;
    img bytea;
    len integer;
BEGIN
    IF p_owner IS NOT NULL THEN
        SELECT * INTO t FROM ora.object_types WHERE owner = p_owner AND type_name = p_name;
        IF NOT FOUND THEN PERFORM ora.raise(4043, 'object ' || p_owner || '.' || p_name || ' does not exist'); END IF;
        IF t.typecode = 'OBJECT' AND p_inline AND t.final THEN
            img := ora.tds_b1(39);
            FOR a IN SELECT * FROM ora.object_type_attrs WHERE owner = t.owner AND type_name = t.type_name ORDER BY attr_no LOOP
                img := img || CASE WHEN a.attr_type_mod = 'REF' THEN ora.tds_b1(9)  -- a REF (refs.sql)
                                   ELSE ora.tds_element(a.attr_type_owner, a.attr_type_name, a.length, a.precision, a.scale,
                                                        a.char_used, a.charset_form, true) END;
            END LOOP;
            RETURN img || ora.tds_b1(40);
        END IF;
        -- (the offset of the type's own image, filled in by ora.type_image)
        RETURN ora.tds_b1(27) || '\xfeed0000'::bytea
               || ora.tds_b1(CASE WHEN t.typecode = 'OBJECT' AND p_inline THEN 108 WHEN t.typecode = 'OBJECT' THEN 250
                                  WHEN t.typecode = 'COLLECTION' THEN 251 ELSE 58 END);
    END IF;
    -- text lengths in bytes (characters at most four bytes, two in the
    -- national character set)
    len := CASE WHEN p_char_used = 'C' THEN least(coalesce(p_length, 1) * CASE WHEN p_form = 2 THEN 2 ELSE 4 END, 32767)
                ELSE coalesce(p_length, 0) END;
    RETURN CASE p_name
        -- an unconstrained NUMBER: precision 0, scale -127
        WHEN 'NUMBER' THEN ora.tds_b1(6) || ora.tds_b1(coalesce(p_precision, 0))
                           || ora.tds_b1(CASE WHEN p_precision IS NULL AND p_scale IS NULL THEN -127 ELSE coalesce(p_scale, 0) END)
        WHEN 'INTEGER' THEN ora.tds_b1(6) || ora.tds_b1(38) || ora.tds_b1(0)
        WHEN 'SMALLINT' THEN ora.tds_b1(6) || ora.tds_b1(38) || ora.tds_b1(0)
        WHEN 'FLOAT' THEN ora.tds_b1(6) || ora.tds_b1(coalesce(p_precision, 126)) || ora.tds_b1(-127)
        WHEN 'REAL' THEN ora.tds_b1(6) || ora.tds_b1(63) || ora.tds_b1(-127)
        WHEN 'DOUBLE PRECISION' THEN ora.tds_b1(6) || ora.tds_b1(126) || ora.tds_b1(-127)
        WHEN 'VARCHAR2' THEN ora.tds_b1(7) || ora.tds_b2(len) || ora.tds_b1(1) || ora.tds_b2(873)
        WHEN 'NVARCHAR2' THEN ora.tds_b1(7) || ora.tds_b2(len) || ora.tds_b1(2) || ora.tds_b2(2000)
        WHEN 'CHAR' THEN ora.tds_b1(1) || ora.tds_b2(len) || ora.tds_b1(1) || ora.tds_b2(873)
        WHEN 'NCHAR' THEN ora.tds_b1(1) || ora.tds_b2(len) || ora.tds_b1(2) || ora.tds_b2(2000)
        WHEN 'RAW' THEN ora.tds_b1(19) || ora.tds_b2(coalesce(p_length, 0))
        WHEN 'DATE' THEN ora.tds_b1(2)
        WHEN 'TIMESTAMP' THEN ora.tds_b1(21) || ora.tds_b1(coalesce(p_scale, 6))
        WHEN 'TIMESTAMP WITH TZ' THEN ora.tds_b1(23) || ora.tds_b1(coalesce(p_scale, 6))
        WHEN 'TIMESTAMP WITH LOCAL TZ' THEN ora.tds_b1(33) || ora.tds_b1(coalesce(p_scale, 6))
        WHEN 'INTERVAL YEAR TO MONTH' THEN ora.tds_b1(24) || ora.tds_b1(7) || ora.tds_b1(coalesce(p_precision, 2)) || ora.tds_b1(0)
        WHEN 'INTERVAL DAY TO SECOND' THEN
            ora.tds_b1(24) || ora.tds_b1(10) || ora.tds_b1(coalesce(p_precision, 2)) || ora.tds_b1(coalesce(p_scale, 6))
        WHEN 'CLOB' THEN ora.tds_b1(29)
        WHEN 'NCLOB' THEN ora.tds_b1(29)
        WHEN 'BLOB' THEN ora.tds_b1(30)
        WHEN 'BFILE' THEN ora.tds_b1(31)
        WHEN 'BINARY_FLOAT' THEN ora.tds_b1(37)
        WHEN 'BINARY_DOUBLE' THEN ora.tds_b1(45)
        WHEN 'BOOLEAN' THEN ora.tds_b1(8)
    END;
END $$;

-- A type's image. Header: the image's length (4 bytes), the byte 38, the
-- image version 3, two bytes, the number of top-level elements (2 bytes), a
-- flag byte (255 for an opaque type); then, from position 11, the byte 41,
-- two bytes 0 and the offset from position 11 to the index that follows the
-- elements, which end with the byte 42 (JDBC checks the 38, the 41, the
-- zeros and the 42).
-- A collection has one element, 28: the absolute offset of its element's
-- description (right behind), the VARRAY limit, the kind (3 VARRAY,
-- 2 nested table). Behind the elements: the index (its count, two bytes an
-- element), a flag byte (0x01: not final) and the byte 1.
CREATE FUNCTION ora.type_image(p_owner text, p_name text) RETURNS bytea LANGUAGE plpgsql STABLE AS $$
DECLARE
    t record;
    a record;
    body bytea := '';
    n integer := 0;
    img bytea;
    refs text[];
    nested bytea;
    at integer;
    kind integer;
BEGIN
    SELECT * INTO t FROM ora.object_types WHERE owner = p_owner AND type_name = p_name;
    IF NOT FOUND THEN RETURN NULL; END IF;
    IF t.typecode = 'OBJECT' THEN
        FOR a IN SELECT * FROM ora.object_type_attrs WHERE owner = t.owner AND type_name = t.type_name ORDER BY attr_no LOOP
            body := body || CASE WHEN a.attr_type_mod = 'REF' THEN ora.tds_b1(9)  -- a REF (refs.sql)
                                 ELSE ora.tds_element(a.attr_type_owner, a.attr_type_name, a.length, a.precision, a.scale,
                                                      a.char_used, a.charset_form, true) END;
            n := n + 1;
        END LOOP;
    ELSIF t.typecode = 'COLLECTION' THEN
        body := ora.tds_b1(28) || ora.tds_b4(28) || ora.tds_b4(coalesce(t.upper_bound, 0))
                || ora.tds_b1(CASE WHEN t.coll_kind = 'VARRAY' THEN 3 ELSE 2 END)
                || CASE WHEN t.elem_type_mod = 'REF' THEN ora.tds_b1(9)  -- a REF (refs.sql)
                        ELSE ora.tds_element(t.elem_type_owner, t.elem_type_name, t.elem_length, t.elem_precision,
                                             t.elem_scale, t.elem_char_used, t.elem_charset_form, false) END;
        n := 1;
    ELSE
        body := ora.tds_b1(27) || ora.tds_b4(0) || ora.tds_b1(58);
        n := 1;
    END IF;
    -- the images of the types held by reference follow the index, each
    -- behind its kind and length; their elements give their offsets
    refs := ora.tds_refs(p_owner, p_name);
    img := ora.tds_b1(38) || ora.tds_b1(3) || ora.tds_b2(0) || ora.tds_b2(n)
           || ora.tds_b1(CASE WHEN t.typecode = 'OPAQUE' THEN 255 ELSE 0 END)
           || ora.tds_b1(41) || ora.tds_b2(0) || ora.tds_b4(8 + pg_catalog.octet_length(body)) || body || ora.tds_b1(42)
           || ora.tds_b2(n) || decode(repeat('0000', n), 'hex')
           || ora.tds_b1(CASE WHEN t.final THEN 0 ELSE 1 END) || ora.tds_b1(1);
    FOR k IN 1 .. coalesce(array_length(refs, 1), 0) LOOP
        nested := ora.type_image(split_part(refs[k], '.', 1), split_part(refs[k], '.', 2));
        at := position('\x1bfeed0000'::bytea IN img);
        kind := get_byte(img, at + 4);
        -- behind its kind: an object's length and image, a collection's
        -- image, an opaque type's flags and size
        img := overlay(img PLACING ora.tds_b4(4 + pg_catalog.octet_length(img)) FROM at + 1 FOR 4) || ora.tds_b1(kind)
               || CASE WHEN kind IN (250, 108) THEN ora.tds_b4(pg_catalog.octet_length(nested)) || nested
                            WHEN kind = 251 THEN nested
                            ELSE '\x00000000000000000000000000'::bytea END;
    END LOOP;
    RETURN ora.tds_b4(4 + pg_catalog.octet_length(img)) || img;
END $$;

-- The types an image holds by reference (owner.name), in the order its
-- elements name them: attributes of collection, opaque and NOT FINAL object
-- types, objects in collections (embedded objects' own attributes included).
CREATE FUNCTION ora.tds_refs(p_owner text, p_name text) RETURNS text[] LANGUAGE plpgsql STABLE AS $$
DECLARE
    t record;
    a record;
    x record;
    refs text[] := '{}';
BEGIN
    SELECT * INTO t FROM ora.object_types WHERE owner = p_owner AND type_name = p_name;
    IF NOT FOUND THEN RETURN refs; END IF;
    IF t.typecode = 'COLLECTION' THEN
        IF t.elem_type_owner IS NOT NULL AND t.elem_type_mod IS DISTINCT FROM 'REF' THEN
            refs := refs || (t.elem_type_owner || '.' || t.elem_type_name);
        END IF;
        RETURN refs;
    END IF;
    IF t.typecode <> 'OBJECT' THEN RETURN refs; END IF;
    FOR a IN SELECT * FROM ora.object_type_attrs WHERE owner = t.owner AND type_name = t.type_name ORDER BY attr_no LOOP
        CONTINUE WHEN a.attr_type_owner IS NULL OR a.attr_type_mod = 'REF';
        SELECT * INTO x FROM ora.object_types WHERE owner = a.attr_type_owner AND type_name = a.attr_type_name;
        IF FOUND AND x.typecode = 'OBJECT' AND x.final THEN
            refs := refs || ora.tds_refs(x.owner, x.type_name);
        ELSE
            refs := refs || (a.attr_type_owner || '.' || a.attr_type_name);
        END IF;
    END LOOP;
    RETURN refs;
END $$;

-- The owner of a type named by schema and name (NULL schema: the session's
-- user's type, else SYS's), and the parts of a full name as a client writes it ("OWNER"."NAME", OWNER.NAME, NAME;
-- unquoted parts in capitals).
CREATE FUNCTION ora.object_type_owner(p_schema text, p_name text) RETURNS text LANGUAGE plpgsql STABLE AS $$
DECLARE
    found_owner text;
BEGIN
    SELECT owner INTO found_owner FROM ora.object_types WHERE owner = coalesce(p_schema, ora.user()) AND type_name = p_name;
    IF found_owner IS NULL AND p_schema IS NULL THEN
        SELECT owner INTO found_owner FROM ora.object_types WHERE owner = 'SYS' AND type_name = p_name;
    END IF;
    RETURN found_owner;
END $$;

CREATE FUNCTION ora.name_parts(p_full text) RETURNS text[] LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    parts text[] := '{}';
    m text[];
BEGIN
    FOR m IN SELECT regexp_matches(p_full, '("([^"]*)"|[^."]+)', 'g') LOOP
        parts := parts || CASE WHEN m[2] IS NOT NULL THEN m[2] ELSE upper(trim(m[1])) END;
    END LOOP;
    RETURN parts;
END $$;

CREATE SCHEMA dbms_pickler;

-- The form with two images (type and layout).
CREATE FUNCTION dbms_pickler.get_type_shape(schema text, type_name text, OUT toid bytea, OUT version numeric,
                                            OUT tds bytea, OUT lds bytea, OUT "ora$result" numeric)
    LANGUAGE plpgsql STABLE AS $$
DECLARE
    t record;
BEGIN
    SELECT * INTO t FROM ora.object_types WHERE owner = ora.object_type_owner(schema, get_type_shape.type_name)
                                            AND object_types.type_name = get_type_shape.type_name;
    IF NOT FOUND OR NOT ora.type_visible(t.owner, t.type_name) THEN
        "ora$result" := 1;
        RETURN;
    END IF;
    toid := t.type_oid;
    version := t.version;
    tds := ora.type_image(t.owner, t.type_name);
    lds := ora.tds_b4(8) || ora.tds_b4(0);
    "ora$result" := 0;
END $$;

-- The form with a cursor of the attributes: one row an attribute (version,
-- name, number, type name, owner, package, OID, instantiable, supertype
-- owner and name). A table's %ROWTYPE is a record of its columns; its name
-- comes back as OWNER.TABLE%ROWTYPE.
CREATE FUNCTION dbms_pickler.get_type_shape(INOUT fullname text, OUT toid bytea, OUT version numeric, OUT tds bytea,
                                            OUT instantiable text, OUT supertype_owner text, OUT supertype_name text,
                                            OUT attr_rc refcursor, OUT subtype_rc refcursor, OUT "ora$result" numeric)
    LANGUAGE plpgsql AS $$
DECLARE
    parts text[] := ora.name_parts(fullname);
    t record;
    p ora.plsql_types;
    found_type boolean := false;
    t_owner text;
    t_name text;
    r record;
BEGIN
    -- (the cursors are opened also when the type is not found: a client
    -- reads them all the same)
    IF fullname !~* '%ROWTYPE$' AND array_length(parts, 1) BETWEEN 1 AND 2 THEN
        SELECT * INTO t FROM ora.object_types
        WHERE owner = ora.object_type_owner(CASE WHEN array_length(parts, 1) = 2 THEN parts[1] END,
                                            parts[array_length(parts, 1)])
          AND type_name = parts[array_length(parts, 1)];
        -- (another user's type without a grant is not found)
        found_type := FOUND AND ora.type_visible(t.owner, t.type_name);
    END IF;
    -- a type a package's header declares
    IF NOT found_type AND fullname !~* '%ROWTYPE$' AND array_length(parts, 1) BETWEEN 2 AND 3 THEN
        SELECT * INTO p FROM ora.find_plsql_type(parts);
        IF p.type_oid IS NOT NULL THEN
            toid := p.type_oid;
            version := 1;
            tds := ora.plsql_type_image(p);
            instantiable := 'YES';
        END IF;
    END IF;
    -- a table's %ROWTYPE: a record of its columns
    SELECT * INTO r FROM ora.find_rowtype(fullname);
    IF r.owner IS NOT NULL THEN
        toid := ora.rowtype_oid(r.owner, r.table_name);
        version := 1;
        tds := ora.rowtype_image(r.owner, r.table_name);
        instantiable := 'YES';
        -- (the name comes back with its owner)
        fullname := r.owner || '.' || r.table_name || '%ROWTYPE';
    END IF;
    IF found_type THEN
        t_owner := t.owner;
        t_name := t.type_name;
        toid := t.type_oid;
        version := t.version;
        tds := ora.type_image(t.owner, t.type_name);
        instantiable := CASE WHEN t.instantiable THEN 'YES' ELSE 'NO' END;
        supertype_owner := t.supertype_owner;
        supertype_name := t.supertype_name;
    END IF;
    OPEN attr_rc FOR
        SELECT CAST(1 AS numeric) AS cursor_version, CAST(a.attr_name AS varchar(128)) AS attr_name,
               CAST(a.attr_no AS numeric) AS attr_num, CAST(a.attr_type_name AS varchar(128)) AS attr_type_name,
               CAST(a.attr_type_owner AS varchar(128)) AS attr_type_owner, CAST(NULL AS varchar(128)) AS attr_type_package,
               x.type_oid AS attr_type_oid, CAST(CASE WHEN x.instantiable OR x.instantiable IS NULL THEN 'YES' ELSE 'NO' END
                                                 AS varchar(3)) AS attr_instantiable,
               CAST(x.supertype_owner AS varchar(128)) AS attr_super_type_owner,
               CAST(x.supertype_name AS varchar(128)) AS attr_super_type_name
        FROM ora.object_type_attrs a
        LEFT JOIN ora.object_types x ON x.owner = a.attr_type_owner AND x.type_name = a.attr_type_name
        WHERE a.owner = t_owner AND a.type_name = t_name
        UNION ALL
        -- a package's record: its fields
        SELECT CAST(1 AS numeric), CAST(f.attr_name AS varchar(128)), CAST(f.attr_no AS numeric),
               CAST(f.attr_type_name AS varchar(128)), CAST(f.attr_type_owner AS varchar(128)),
               CAST(f.attr_type_package AS varchar(128)), x.type_oid, CAST('YES' AS varchar(3)), CAST(NULL AS varchar(128)),
               CAST(NULL AS varchar(128))
        FROM ora.plsql_type_attrs f
        LEFT JOIN ora.plsql_types x ON x.owner = f.attr_type_owner AND x.package_name = f.attr_type_package
                                   AND x.type_name = f.attr_type_name
        WHERE f.owner = p.owner AND f.package_name = p.package_name AND f.type_name = p.type_name
        UNION ALL
        -- a %ROWTYPE: the table's columns
        SELECT CAST(1 AS numeric), CAST(f.attr_name AS varchar(128)), CAST(f.attr_no AS numeric),
               CAST(f.type_name AS varchar(128)), CAST(f.type_owner AS varchar(128)), CAST(NULL AS varchar(128)),
               x.type_oid, CAST(CASE WHEN x.instantiable OR x.instantiable IS NULL THEN 'YES' ELSE 'NO' END AS varchar(3)),
               CAST(x.supertype_owner AS varchar(128)), CAST(x.supertype_name AS varchar(128))
        FROM ora.rowtype_fields(r.owner, r.table_name) f
        LEFT JOIN ora.object_types x ON x.owner = f.type_owner AND x.type_name = f.type_name
        ORDER BY 3;
    OPEN subtype_rc FOR
        SELECT CAST(s.owner AS varchar(128)) AS subtype_owner, CAST(s.type_name AS varchar(128)) AS subtype_name
        FROM ora.object_types s WHERE s.supertype_owner = t_owner AND s.supertype_name = t_name;
    "ora$result" := CASE WHEN found_type OR p.type_oid IS NOT NULL OR r.owner IS NOT NULL THEN 0 ELSE 1 END;
END $$;
INSERT INTO ora.packages (name) VALUES ('DBMS_PICKLER');
