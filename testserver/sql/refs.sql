-- Object tables and REFs.
--
-- An object table (CREATE TABLE t OF type) is held as two relations:
--   t$obj   a table with one column per attribute (as the type's composite
--           holds them) and "ora$ref", the row's REF, made when the row is
--           inserted and never changed; the table's constraints (keys,
--           NOT NULL, checks, defaults) and attribute length checks are its;
--   t       an updatable view of t$obj without "ora$ref": SELECT *, INSERT
--           without a column list and the dictionary see the attributes
--           only. REF(alias) reads "ora$ref" from t$obj.
-- A REF of an object type is a value of the composite "type$ref" (ref bytea)
-- of the type's schema, made with the first object table or REF column of
-- the type. Its bytes (36): the length of the rest (2 bytes, 34), a flag
-- byte 2 (a system-made object identifier), the byte 1, the table's 16-byte
-- OID and the row's 16-byte OID.
SET search_path = ora, oracle, pg_catalog, public;

CREATE TABLE ora.object_tables (
    owner text NOT NULL,
    table_name text NOT NULL,
    type_owner text NOT NULL,
    type_name text NOT NULL,
    table_oid bytea NOT NULL UNIQUE DEFAULT uuid_send(gen_random_uuid()),
    base text NOT NULL,        -- the table t$obj (qualified name)
    base_oid oid NOT NULL,
    PRIMARY KEY (owner, table_name));

CREATE TABLE ora.ref_types (
    owner text NOT NULL,
    type_name text NOT NULL,
    pg_type text NOT NULL,
    pg_oid oid NOT NULL UNIQUE,
    PRIMARY KEY (owner, type_name));

-- The row of a REF's bytes as its type's composite (proto: a NULL of it);
-- NULL for a NULL REF and a dangling one (its table or row is gone).
CREATE FUNCTION ora.deref_row(p_ref bytea, proto anyelement) RETURNS anyelement LANGUAGE plpgsql STABLE AS $$
DECLARE
    ot ora.object_tables;
    cols text;
    result ALIAS FOR $0;
BEGIN
    IF p_ref IS NULL THEN RETURN NULL; END IF;
    IF octet_length(p_ref) <> 36 THEN PERFORM ora.raise(22880, 'invalid REF'); END IF;
    SELECT * INTO ot FROM ora.object_tables WHERE table_oid = substring(p_ref FROM 5 FOR 16);
    IF NOT FOUND THEN RETURN NULL; END IF;
    SELECT string_agg(pg_name, ', ' ORDER BY attr_no) INTO cols FROM ora.object_type_attrs
        WHERE owner = ot.type_owner AND type_name = ot.type_name;
    -- (the row's fields fill the composite result)
    EXECUTE 'SELECT true, ' || cols || ' FROM ' || ot.base || ' WHERE ("ora$ref").ref = $1' INTO result USING p_ref;
    IF result."ora$present" IS NULL THEN RETURN NULL; END IF;
    RETURN result;
END $$;

-- Whether a REF's row is gone (NULL for a NULL REF).
CREATE FUNCTION ora.ref_dangling_bytes(p_ref bytea) RETURNS boolean LANGUAGE plpgsql STABLE AS $$
DECLARE
    ot ora.object_tables;
    found_row boolean;
BEGIN
    IF p_ref IS NULL THEN RETURN NULL; END IF;
    SELECT * INTO ot FROM ora.object_tables WHERE table_oid = substring(p_ref FROM 5 FOR 16);
    IF NOT FOUND THEN RETURN true; END IF;
    EXECUTE 'SELECT EXISTS (SELECT 1 FROM ' || ot.base || ' WHERE ("ora$ref").ref = $1)' INTO found_row USING p_ref;
    RETURN NOT found_row;
END $$;

-- The REF type of an object type: made when first needed, with DEREF,
-- IS DANGLING and REFTOHEX of its values. Its PostgreSQL name.
CREATE FUNCTION ora.ensure_ref_type(p_owner text, p_name text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
    t ora.object_types;
    r text;
BEGIN
    SELECT pg_type INTO r FROM ora.ref_types WHERE owner = p_owner AND type_name = p_name;
    IF FOUND THEN RETURN r; END IF;
    SELECT * INTO t FROM ora.object_types WHERE owner = p_owner AND type_name = p_name;
    IF NOT FOUND OR t.typecode <> 'OBJECT' OR t.pg_oid IS NULL THEN
        PERFORM ora.raise(22863, 'missing ALTER TYPE ' || p_owner || '.' || p_name);
    END IF;
    SELECT quote_ident(n.nspname) || '.' || quote_ident(ty.typname || '$ref') INTO r
        FROM pg_type ty JOIN pg_namespace n ON n.oid = ty.typnamespace WHERE ty.oid = t.pg_oid;
    EXECUTE 'CREATE TYPE ' || r || ' AS (ref bytea)';
    EXECUTE 'CREATE FUNCTION ora.deref(r ' || r || ') RETURNS ' || t.pg_type ||
            ' LANGUAGE sql STABLE AS ' || quote_literal('SELECT ora.deref_row(($1).ref, CAST(NULL AS ' || t.pg_type || '))');
    EXECUTE 'CREATE FUNCTION ora.ref_dangling(r ' || r || ') RETURNS boolean LANGUAGE sql STABLE AS ' ||
            quote_literal('SELECT ora.ref_dangling_bytes(($1).ref)');
    EXECUTE 'CREATE FUNCTION ora.reftohex(r ' || r || ') RETURNS text LANGUAGE sql IMMUTABLE AS ' ||
            quote_literal('SELECT upper(encode(($1).ref, ''hex''))');
    -- SYS.ANYDATA.ConvertRef (anydata.sql)
    EXECUTE 'CREATE FUNCTION anydata.convertref(r ' || r || ') RETURNS sys.anydata LANGUAGE sql STABLE AS ' ||
            quote_literal('SELECT ora.anydata_of_ref(CAST($1 AS text), ' || quote_literal(p_owner) || ', '
                          || quote_literal(p_name) || ')');
    INSERT INTO ora.ref_types VALUES (p_owner, p_name, r, CAST(r AS regtype));
    RETURN r;
END $$;

-- Length checks of the text and RAW attributes of an embedded object, at
-- every depth: p_expr is the object's value in a row of p_rel, p_path its
-- column (and attributes) as the error names them.
CREATE FUNCTION ora.add_attr_checks(p_rel text, p_owner text, p_table text, p_expr text, p_path text,
                                    p_type_owner text, p_type_name text) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    a record;
BEGIN
    FOR a IN SELECT at.attr_name, at.attr_type_owner, at.attr_type_name, at.attr_type_mod, at.pg_name, at.length,
                    coalesce(at.char_used = 'C', false) AS chars, ty.typecode
             FROM ora.object_type_attrs at
             LEFT JOIN ora.object_types ty ON ty.owner = at.attr_type_owner AND ty.type_name = at.attr_type_name
             WHERE at.owner = p_type_owner AND at.type_name = p_type_name ORDER BY at.attr_no
    LOOP
        IF a.attr_type_owner IS NULL AND a.attr_type_name IN ('VARCHAR2', 'NVARCHAR2', 'CHAR', 'NCHAR', 'RAW')
           AND a.length > 0 THEN
            EXECUTE 'ALTER TABLE ' || p_rel || ' ADD CHECK (ora.fits((' || p_expr || ').' || a.pg_name
                    || CASE WHEN a.attr_type_name = 'RAW' THEN '' ELSE '::text' END || ', ' || a.length || ', '
                    || a.chars || ', ' || quote_literal(p_owner) || ', ' || quote_literal(p_table) || ', '
                    || quote_literal(p_path || '"."' || a.attr_name) || '))';
        ELSIF a.typecode = 'OBJECT' AND a.attr_type_mod IS NULL THEN
            PERFORM ora.add_attr_checks(p_rel, p_owner, p_table, '(' || p_expr || ').' || a.pg_name,
                                        p_path || '"."' || a.attr_name, a.attr_type_owner, a.attr_type_name);
        END IF;
    END LOOP;
END $$;

-- After CREATE TABLE, or ALTER TABLE ADD of the column p_column (as the
-- statement names it in PostgreSQL): the checks of the attributes of its
-- object columns.
CREATE FUNCTION ora.add_object_column_checks(p_rel text, p_owner text, p_table text, p_column text DEFAULT NULL)
    RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    c record;
BEGIN
    FOR c IN SELECT pa.attname, ty.owner, ty.type_name
             FROM pg_attribute pa JOIN ora.object_types ty ON ty.pg_oid = pa.atttypid AND ty.typecode = 'OBJECT'
             WHERE pa.attrelid = CAST(p_rel AS regclass) AND pa.attnum > 0 AND NOT pa.attisdropped
               AND (p_column IS NULL OR pa.attname = p_column OR quote_ident(pa.attname) = p_column)
             ORDER BY pa.attnum
    LOOP
        PERFORM ora.add_attr_checks(p_rel, p_owner, p_table, quote_ident(c.attname),
                                    CASE WHEN c.attname = lower(c.attname) THEN upper(c.attname) ELSE c.attname END,
                                    c.owner, c.type_name);
    END LOOP;
END $$;

-- CREATE TABLE name OF type: the table name$obj (p_base) and the view name
-- (p_view) over it.
CREATE FUNCTION ora.create_object_table(p_owner text, p_name text, p_view text, p_base text, p_type_owner text,
                                        p_type_name text) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    t ora.object_types;
    r text;
    cols text;
    names text;
    toid bytea := uuid_send(gen_random_uuid());
    ck record;
BEGIN
    SELECT * INTO t FROM ora.object_types WHERE owner = p_type_owner AND type_name = p_type_name;
    IF NOT FOUND OR t.pg_oid IS NULL THEN
        PERFORM ora.raise(902, 'invalid datatype');
    END IF;
    IF t.typecode <> 'OBJECT' THEN PERFORM ora.raise(22913, 'must specify table name for nested table column or attribute'); END IF;
    r := ora.ensure_ref_type(p_type_owner, p_type_name);
    SELECT string_agg(quote_ident(a.attname) || ' ' || format_type(a.atttypid, a.atttypmod), ', ' ORDER BY a.attnum),
           string_agg(quote_ident(a.attname), ', ' ORDER BY a.attnum)
        INTO cols, names
        FROM pg_attribute a JOIN pg_type ty ON a.attrelid = ty.typrelid
        WHERE ty.oid = t.pg_oid AND a.attnum > 1 AND NOT a.attisdropped;
    EXECUTE 'CREATE TABLE ' || p_base || ' (' || cols || ', "ora$ref" ' || r || ' NOT NULL DEFAULT CAST(ROW('
            || quote_literal('\x00220201' || encode(toid, 'hex')) || '::bytea || uuid_send(gen_random_uuid())) AS ' || r || '))';
    EXECUTE 'CREATE UNIQUE INDEX ON ' || p_base || ' ((("ora$ref").ref))';
    -- texts and bytes longer than their attribute are refused as in a table
    FOR ck IN SELECT a.attr_name, a.attr_type_name, a.pg_name, a.length, coalesce(a.char_used = 'C', false) AS chars
              FROM ora.object_type_attrs a
              WHERE a.owner = p_type_owner AND a.type_name = p_type_name AND a.attr_type_owner IS NULL
                AND a.attr_type_name IN ('VARCHAR2', 'NVARCHAR2', 'CHAR', 'NCHAR', 'RAW') AND a.length > 0
    LOOP
        EXECUTE 'ALTER TABLE ' || p_base || ' ADD CHECK (ora.fits(' || quote_ident(ck.pg_name)
                || CASE WHEN ck.attr_type_name = 'RAW' THEN '' ELSE '::text' END || ', ' || ck.length || ', '
                || ck.chars || ', ' || quote_literal(p_owner) || ', ' || quote_literal(p_name) || ', '
                || quote_literal(ck.attr_name) || '))';
    END LOOP;
    -- (and those of embedded objects)
    FOR ck IN SELECT a.attr_name, a.pg_name, a.attr_type_owner, a.attr_type_name
              FROM ora.object_type_attrs a JOIN ora.object_types ty ON ty.owner = a.attr_type_owner
                                                                  AND ty.type_name = a.attr_type_name
              WHERE a.owner = p_type_owner AND a.type_name = p_type_name AND ty.typecode = 'OBJECT'
                AND a.attr_type_mod IS NULL
    LOOP
        PERFORM ora.add_attr_checks(p_base, p_owner, p_name, ck.pg_name, ck.attr_name, ck.attr_type_owner,
                                    ck.attr_type_name);
    END LOOP;
    EXECUTE 'CREATE VIEW ' || p_view || ' AS SELECT ' || names || ' FROM ' || p_base;
    INSERT INTO ora.object_tables VALUES (p_owner, p_name, p_type_owner, p_type_name, toid, p_base,
                                          CAST(CAST(p_base AS regclass) AS oid));
END $$;

-- Before DROP TABLE name: an object table becomes a plain table of that
-- name (its view goes, its base table takes the name), which the DROP then
-- drops. Nothing for other tables.
CREATE FUNCTION ora.unwrap_object_table(p_owner text, p_name text, p_view text) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    ot ora.object_tables;
    rel name;
BEGIN
    SELECT * INTO ot FROM ora.object_tables WHERE owner = p_owner AND table_name = p_name;
    IF NOT FOUND THEN RETURN; END IF;
    SELECT relname INTO rel FROM pg_class WHERE oid = CAST(p_view AS regclass);
    EXECUTE 'DROP VIEW ' || p_view;
    EXECUTE 'ALTER TABLE ' || ot.base || ' RENAME TO ' || quote_ident(rel);
    DELETE FROM ora.object_tables WHERE owner = p_owner AND table_name = p_name;
END $$;

-- Before DROP TYPE: the type's REF type and its functions go; without
-- force not while a table has a column of them or an object table is of
-- the type (ORA-02303).
CREATE FUNCTION ora.drop_ref_type(p_owner text, p_name text, p_force boolean) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    rt ora.ref_types;
BEGIN
    IF NOT p_force AND EXISTS (SELECT 1 FROM ora.object_tables WHERE type_owner = p_owner AND type_name = p_name) THEN
        PERFORM ora.raise(2303, 'cannot drop or replace a type with type or table dependents');
    END IF;
    SELECT * INTO rt FROM ora.ref_types WHERE owner = p_owner AND type_name = p_name;
    IF NOT FOUND THEN RETURN; END IF;
    IF NOT p_force AND EXISTS (SELECT 1 FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid
                               WHERE a.atttypid = rt.pg_oid AND NOT a.attisdropped AND c.relkind IN ('r', 'p', 'c')) THEN
        PERFORM ora.raise(2303, 'cannot drop or replace a type with type or table dependents');
    END IF;
    DELETE FROM ora.object_tables WHERE type_owner = p_owner AND type_name = p_name;
    EXECUTE 'DROP TYPE ' || rt.pg_type || ' CASCADE';
    DELETE FROM ora.ref_types WHERE owner = p_owner AND type_name = p_name;
END $$;

-- REF attributes of object types: attr_type_owner and attr_type_name name
-- the type referred to, attr_type_mod is 'REF'.
ALTER TABLE ora.object_type_attrs ADD COLUMN attr_type_mod text;

-- After CREATE TYPE: its attributes of REF types are marked as such.
CREATE FUNCTION ora.mark_ref_attrs(p_owner text, p_name text) RETURNS void LANGUAGE sql AS $$
    UPDATE ora.object_type_attrs a SET attr_type_mod = 'REF', attr_type_owner = rt.owner, attr_type_name = rt.type_name
    FROM ora.object_types t, pg_type ct, pg_attribute pa, ora.ref_types rt
    WHERE t.owner = p_owner AND t.type_name = p_name AND a.owner = t.owner AND a.type_name = t.type_name
      AND ct.oid = t.pg_oid AND pa.attrelid = ct.typrelid AND pa.attname = a.pg_name AND pa.atttypid = rt.pg_oid $$;

-- Collections of REFs (TABLE OF REF t, VARRAY(n) OF REF t): elem_type_owner
-- and elem_type_name name the type referred to, elem_type_mod is 'REF'.
ALTER TABLE ora.object_types ADD COLUMN elem_type_mod text;

-- After CREATE TYPE of a collection: an element of a REF type is marked.
CREATE FUNCTION ora.mark_ref_elem(p_owner text, p_name text) RETURNS void LANGUAGE sql AS $$
    UPDATE ora.object_types t SET elem_type_mod = 'REF', elem_type_owner = rt.owner, elem_type_name = rt.type_name
    FROM pg_type d, pg_type arr, ora.ref_types rt
    WHERE t.owner = p_owner AND t.type_name = p_name AND d.oid = t.pg_oid AND arr.oid = d.typbasetype
      AND arr.typelem = rt.pg_oid $$;
