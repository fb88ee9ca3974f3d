-- Object types: the catalogue of the types users make with CREATE TYPE, and
-- the routines that make and drop their PostgreSQL forms.
--
-- How a type is held in PostgreSQL (what reads values must know it):
--   OBJECT      a composite type of the owner's schema, named as the type.
--               Its first field is "ora$present" boolean (true in every
--               constructed object), then the attributes in their order
--               (supertypes' first: UNDER is flattened). An atomically NULL
--               object is a NULL composite; a constructed one whose
--               attributes are all NULL is (true, NULL, ...). The marker is
--               never described, listed or sent.
--   VARRAY(n)   a domain of the owner's schema over an array of the element
--               type, checked against n (ORA-22909 beyond it).
--   TABLE OF    a domain of the owner's schema over an array of the element
--               type.
--   Arrays are 1-based and dense; an element that is itself a collection
--   is an array value of its domain (PostgreSQL arrays of domains).
--   A function of the type's name and schema constructs a value: one
--   parameter per attribute of an object; any number of elements (also
--   none) of a collection.
--   SYS.XMLTYPE is listed as an OPAQUE type with the fixed OID
--   00000000000000000000000000020100 (held as ora.clob).
SET search_path = ora, oracle, pg_catalog, public;

-- One row a type. type_oid: 16 random bytes; pg_type: the PostgreSQL type
-- (qualified name) and pg_oid its oid. Collections describe their element
-- in the elem_ columns (as object_type_attrs describes an attribute).
CREATE TABLE ora.object_types (
    owner text NOT NULL,
    type_name text NOT NULL,
    type_oid bytea NOT NULL UNIQUE DEFAULT uuid_send(gen_random_uuid()),
    version integer NOT NULL DEFAULT 1,
    typecode text NOT NULL CHECK (typecode IN ('OBJECT', 'COLLECTION', 'OPAQUE')),
    coll_kind text CHECK (coll_kind IN ('VARRAY', 'TABLE')),
    upper_bound integer,
    final boolean NOT NULL DEFAULT true,
    instantiable boolean NOT NULL DEFAULT true,
    supertype_owner text,
    supertype_name text,
    pg_type text,
    pg_oid oid,
    elem_type_owner text,
    elem_type_name text,
    elem_length integer,
    elem_precision integer,
    elem_scale integer,
    elem_char_used text,
    elem_charset_form integer,
    created timestamp NOT NULL DEFAULT localtimestamp(0),
    PRIMARY KEY (owner, type_name));
CREATE INDEX object_types_pg_oid ON ora.object_types (pg_oid);

-- The attributes of an OBJECT type, from 1 (inherited ones first).
-- attr_type_owner is NULL for a built-in type, whose attr_type_name is
-- Oracle's: NUMBER, INTEGER, SMALLINT, FLOAT, REAL, DOUBLE PRECISION,
-- BINARY_FLOAT, BINARY_DOUBLE, VARCHAR2, CHAR, NVARCHAR2, NCHAR, RAW, DATE,
-- TIMESTAMP, TIMESTAMP WITH TZ, TIMESTAMP WITH LOCAL TZ,
-- INTERVAL YEAR TO MONTH, INTERVAL DAY TO SECOND, CLOB, NCLOB, BLOB, BFILE,
-- BOOLEAN; else the owner and name of a type of this catalogue (SYS.XMLTYPE
-- too). length: the declared length (characters when char_used is 'C');
-- precision and scale as declared (fractional seconds of the TIMESTAMPs
-- and INTERVAL DAY TO SECOND in scale, of FLOAT in precision, binary);
-- charset_form: 1 database, 2 national character set, NULL other types.
CREATE TABLE ora.object_type_attrs (
    owner text NOT NULL,
    type_name text NOT NULL,
    attr_no integer NOT NULL,
    attr_name text NOT NULL,
    attr_type_owner text,
    attr_type_name text NOT NULL,
    length integer,
    precision integer,
    scale integer,
    char_used text,
    charset_form integer,
    pg_name text NOT NULL,
    inherited boolean NOT NULL DEFAULT false,
    PRIMARY KEY (owner, type_name, attr_no),
    FOREIGN KEY (owner, type_name) REFERENCES ora.object_types ON DELETE CASCADE);

INSERT INTO ora.object_types (owner, type_name, type_oid, typecode, pg_type, pg_oid)
    VALUES ('SYS', 'XMLTYPE', '\x00000000000000000000000000020100', 'OPAQUE', 'ora.clob', CAST('ora.clob' AS regtype));

-- An attribute or element type as CREATE TYPE read it.
CREATE TYPE ora.type_part AS (name text, pg_name text, pg_type text, type_owner text, type_name text, length integer,
                              precision integer, scale integer, char_used text, charset_form integer);

-- A VARRAY's bound check (its domain's CHECK).
CREATE FUNCTION ora.varray_fits(n integer, bound integer) RETURNS boolean LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
    IF n > bound THEN PERFORM ora.raise(22909, 'exceeded maximum VARRAY limit'); END IF;
    RETURN true;
END $$;

-- Drops a type: its constructor, its PostgreSQL type and its rows. Without
-- force a type that other types or tables use stays (ORA-02303); with force
-- those go too.
CREATE FUNCTION ora.drop_object_type(p_owner text, p_name text, p_force boolean) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    r ora.object_types;
    f record;
    -- stored procedures and functions over the type (FORCE): left invalid
    dependents text[] := '{}';
    k integer;
BEGIN
    SELECT * INTO r FROM ora.object_types WHERE owner = p_owner AND type_name = p_name;
    IF NOT FOUND OR r.owner = 'SYS' THEN
        PERFORM ora.raise(4043, 'object ' || p_name || ' does not exist');
    END IF;
    PERFORM ora.drop_ref_type(p_owner, p_name, p_force);  -- (refs.sql)
    PERFORM ora.drop_type_methods(p_owner, p_name);  -- (methods.sql)
    IF NOT p_force AND EXISTS (
            SELECT 1 FROM ora.object_type_attrs a WHERE a.attr_type_owner = p_owner AND a.attr_type_name = p_name
            UNION ALL
            SELECT 1 FROM ora.object_types t WHERE (t.elem_type_owner = p_owner AND t.elem_type_name = p_name)
                                                 OR (t.supertype_owner = p_owner AND t.supertype_name = p_name)) THEN
        PERFORM ora.raise(2303, 'cannot drop or replace a type with type or table dependents');
    END IF;
    FOR f IN SELECT CAST(p.oid AS regprocedure) AS sig FROM pg_proc p JOIN pg_type ty ON ty.oid = r.pg_oid
             WHERE (p.pronamespace = ty.typnamespace AND p.proname = ty.typname)
                OR (p.proname = 'convertcollection' AND p.pronargs = 1 AND p.proargtypes[0] = r.pg_oid) LOOP
        EXECUTE 'DROP FUNCTION ' || CAST(f.sig AS text);
    END LOOP;
    IF p_force AND r.pg_oid IS NOT NULL THEN
        FOR f IN SELECT n.nspname, p.proname, p.prokind, us.owner
                 FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace JOIN ora.user_schemas() us ON us.nsp = p.pronamespace
                 WHERE p.prokind IN ('f', 'p') AND (p.prorettype = r.pg_oid
                       OR r.pg_oid = ANY(coalesce(p.proallargtypes, CAST(p.proargtypes AS oid[])))) LOOP
            dependents := dependents || ARRAY[f.nspname, f.proname, CAST(f.prokind AS text), f.owner];
        END LOOP;
    END IF;
    -- (an invalid type has no PostgreSQL form)
    IF r.pg_type IS NOT NULL THEN
        BEGIN
            EXECUTE 'DROP ' || CASE WHEN r.typecode = 'OBJECT' THEN 'TYPE ' ELSE 'DOMAIN ' END || r.pg_type ||
                    CASE WHEN p_force THEN ' CASCADE' ELSE '' END;
        EXCEPTION WHEN dependent_objects_still_exist THEN
            PERFORM ora.raise(2303, 'cannot drop or replace a type with type or table dependents');
        END;
    END IF;
    DELETE FROM ora.object_types WHERE owner = p_owner AND type_name = p_name;
    DELETE FROM ora.unit_errors WHERE owner = p_owner AND name = p_name AND type = 'TYPE';
    -- what went with it (FORCE)
    DELETE FROM ora.object_types
        WHERE owner <> 'SYS' AND pg_oid IS NOT NULL AND NOT EXISTS (SELECT 1 FROM pg_type WHERE oid = pg_oid);
    -- the procedures and functions over it stay, invalid: calling one tells
    -- so, as a unit made with errors does
    FOR k IN 0 .. coalesce(array_length(dependents, 1), 0) / 4 - 1 LOOP
        INSERT INTO ora.unit_errors
            SELECT dependents[4 * k + 4], ora.oname(dependents[4 * k + 2]),
                   CASE WHEN dependents[4 * k + 3] = 'f' THEN 'FUNCTION' ELSE 'PROCEDURE' END, 1, 1, 1,
                   'PLS-00201: identifier ''' || p_name || ''' must be declared', 'ERROR', 201
            ON CONFLICT DO NOTHING;
        EXECUTE 'CREATE OR REPLACE ' || CASE WHEN dependents[4 * k + 3] = 'f' THEN 'FUNCTION ' ELSE 'PROCEDURE ' END ||
                quote_ident(dependents[4 * k + 1]) || '.' || quote_ident(dependents[4 * k + 2]) || '()' ||
                CASE WHEN dependents[4 * k + 3] = 'f' THEN ' RETURNS text' ELSE '' END ||
                ' LANGUAGE plpgsql AS $ora$BEGIN RAISE EXCEPTION ''%'', ' ||
                quote_literal('ORA-06550: line 1, column 7:' || chr(10) || 'PLS-00905: object ' || dependents[4 * k + 4] ||
                              '.' || ora.oname(dependents[4 * k + 2]) || ' is invalid') || '; END$ora$';
    END LOOP;
END $$;

-- CREATE [OR REPLACE] TYPE ... AS OBJECT (attrs) [UNDER super] [NOT FINAL].
CREATE FUNCTION ora.create_object_type(p_owner text, p_name text, p_pg_type text, p_replace boolean, p_final boolean,
                                       p_instantiable boolean, p_super_owner text, p_super_name text, p_attrs ora.type_part[])
    RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    sup ora.object_types;
    a ora.type_part;
    parts ora.type_part[] := '{}';
    fields text := '"ora$present" boolean';
    params text := '';
    args text := 'true';
    n integer := 0;
    inherited integer := 0;
BEGIN
    IF EXISTS (SELECT 1 FROM ora.object_types WHERE owner = p_owner AND type_name = p_name) THEN
        IF NOT p_replace THEN PERFORM ora.raise(955, 'name is already used by an existing object'); END IF;
        PERFORM ora.drop_object_type(p_owner, p_name, false);
    END IF;
    DELETE FROM ora.unit_errors WHERE owner = p_owner AND name = p_name AND type = 'TYPE';
    IF p_super_name IS NOT NULL THEN
        SELECT * INTO sup FROM ora.object_types WHERE owner = p_super_owner AND type_name = p_super_name;
        IF NOT FOUND OR sup.typecode <> 'OBJECT' THEN
            PERFORM ora.raise(22303, 'type "' || p_super_owner || '"."' || p_super_name || '" not found');
        END IF;
        IF sup.final THEN PERFORM ora.raise(22326, 'cannot create a subtype of a FINAL type'); END IF;
        SELECT array_agg(CAST(ROW(attr_name, pg_name, NULL, attr_type_owner, attr_type_name, length, precision, scale,
                                  char_used, charset_form) AS ora.type_part) ORDER BY attr_no)
            INTO parts FROM ora.object_type_attrs WHERE owner = p_super_owner AND type_name = p_super_name;
        parts := coalesce(parts, '{}');
        -- the supertype's fields with their PostgreSQL types
        FOR n IN 1 .. coalesce(array_length(parts, 1), 0) LOOP
            parts[n].pg_type := (SELECT format_type(pa.atttypid, pa.atttypmod) FROM pg_attribute pa
                                 WHERE pa.attrelid = (SELECT typrelid FROM pg_type WHERE oid = sup.pg_oid)
                                   AND pa.attname = parts[n].pg_name::name AND NOT pa.attisdropped);
        END LOOP;
        inherited := coalesce(array_length(parts, 1), 0);
    END IF;
    parts := parts || p_attrs;
    IF coalesce(array_length(parts, 1), 0) = 0 THEN
        PERFORM ora.raise(6550, 'line 1, column 1:' || chr(10) || 'PLS-00589: no attributes found in object type "' || p_name || '"');
    END IF;
    IF (SELECT count(DISTINCT name) FROM unnest(parts)) <> array_length(parts, 1) THEN
        PERFORM ora.raise(6550, 'line 1, column 1:' || chr(10) || 'PLS-00410: duplicate fields in RECORD,TABLE or argument list are not permitted');
    END IF;
    n := 0;
    FOREACH a IN ARRAY parts LOOP
        n := n + 1;
        fields := fields || ', ' || a.pg_name || ' ' || a.pg_type;
        params := params || CASE WHEN n > 1 THEN ', ' ELSE '' END || a.pg_type;
        args := args || ', $' || n;
    END LOOP;
    EXECUTE 'CREATE TYPE ' || p_pg_type || ' AS (' || fields || ')';
    EXECUTE 'CREATE FUNCTION ' || p_pg_type || '(' || params || ') RETURNS ' || p_pg_type ||
            ' LANGUAGE sql IMMUTABLE AS ' || quote_literal('SELECT CAST(ROW(' || args || ') AS ' || p_pg_type || ')');
    INSERT INTO ora.object_types (owner, type_name, typecode, final, instantiable, supertype_owner, supertype_name, pg_type, pg_oid)
        VALUES (p_owner, p_name, 'OBJECT', p_final, p_instantiable, p_super_owner, p_super_name, p_pg_type,
                CAST(p_pg_type AS regtype));
    n := 0;
    FOREACH a IN ARRAY parts LOOP
        n := n + 1;
        INSERT INTO ora.object_type_attrs VALUES (p_owner, p_name, n, a.name, a.type_owner, a.type_name, a.length, a.precision,
                                                  a.scale, a.char_used, a.charset_form, a.pg_name, n <= inherited);
    END LOOP;
    PERFORM ora.mark_ref_attrs(p_owner, p_name);  -- (refs.sql)
END $$;

-- CREATE [OR REPLACE] TYPE ... AS VARRAY(n) OF elem | AS TABLE OF elem.
CREATE FUNCTION ora.create_collection_type(p_owner text, p_name text, p_pg_type text, p_replace boolean, p_kind text,
                                           p_bound integer, p_elem ora.type_part) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM ora.object_types WHERE owner = p_owner AND type_name = p_name) THEN
        IF NOT p_replace THEN PERFORM ora.raise(955, 'name is already used by an existing object'); END IF;
        PERFORM ora.drop_object_type(p_owner, p_name, false);
    END IF;
    DELETE FROM ora.unit_errors WHERE owner = p_owner AND name = p_name AND type = 'TYPE';
    EXECUTE 'CREATE DOMAIN ' || p_pg_type || ' AS ' || p_elem.pg_type || '[]' ||
            CASE WHEN p_kind = 'VARRAY' THEN ' CHECK (ora.varray_fits(cardinality(VALUE), ' || p_bound || '))' ELSE '' END;
    EXECUTE 'CREATE FUNCTION ' || p_pg_type || '(VARIADIC ' || p_elem.pg_type || '[]) RETURNS ' || p_pg_type ||
            ' LANGUAGE sql IMMUTABLE AS ' || quote_literal('SELECT CAST($1 AS ' || p_pg_type || ')');
    EXECUTE 'CREATE FUNCTION ' || p_pg_type || '() RETURNS ' || p_pg_type ||
            ' LANGUAGE sql IMMUTABLE AS ' || quote_literal('SELECT CAST(''{}'' AS ' || p_pg_type || ')');
    -- SYS.ANYDATA.ConvertCollection of this type (anydata.sql): one
    -- function a collection type, the domain telling the types apart
    EXECUTE 'CREATE FUNCTION anydata.convertcollection(c ' || p_pg_type || ') RETURNS sys.anydata LANGUAGE sql STABLE AS '
            || quote_literal('SELECT ora.anydata_of_collection(CAST($1 AS text), ' || quote_literal(p_owner) || ', '
                             || quote_literal(p_name) || ')');
    INSERT INTO ora.object_types (owner, type_name, typecode, coll_kind, upper_bound, pg_type, pg_oid, elem_type_owner,
                                  elem_type_name, elem_length, elem_precision, elem_scale, elem_char_used, elem_charset_form)
        VALUES (p_owner, p_name, 'COLLECTION', p_kind, p_bound, p_pg_type, CAST(p_pg_type AS regtype), p_elem.type_owner,
                p_elem.type_name, p_elem.length, p_elem.precision, p_elem.scale, p_elem.char_used, p_elem.charset_form);
    PERFORM ora.mark_ref_elem(p_owner, p_name);  -- (refs.sql)
END $$;

-- NEXT(i) and PRIOR(i) of a collection (dense, from 1): the index after or
-- before i that holds an element, NULL when none does.
CREATE FUNCTION ora.coll_next(c anyarray, i numeric) RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN i < 1 AND coalesce(cardinality(c), 0) > 0 THEN 1
                WHEN floor(i) + 1 <= coalesce(cardinality(c), 0) THEN CAST(floor(i) AS integer) + 1 END $$;
CREATE FUNCTION ora.coll_prior(c anyarray, i numeric) RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN i > coalesce(cardinality(c), 0) AND coalesce(cardinality(c), 0) > 0 THEN cardinality(c)
                WHEN ceil(i) - 1 >= 1 THEN CAST(ceil(i) AS integer) - 1 END $$;
-- NEXT and PRIOR of an index-by table: its keys are its array's subscripts,
-- from the array's lower bound to its upper one.
CREATE FUNCTION ora.index_next(c anyarray, i numeric) RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN i IS NULL OR coalesce(cardinality(c), 0) = 0 THEN NULL
                WHEN i < array_lower(c, 1) THEN array_lower(c, 1)
                WHEN floor(i) + 1 <= array_upper(c, 1) THEN CAST(floor(i) AS integer) + 1 END $$;
CREATE FUNCTION ora.index_prior(c anyarray, i numeric) RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN i IS NULL OR coalesce(cardinality(c), 0) = 0 THEN NULL
                WHEN i > array_upper(c, 1) THEN array_upper(c, 1)
                WHEN ceil(i) - 1 >= array_lower(c, 1) THEN CAST(ceil(i) AS integer) - 1 END $$;
-- EXTEND(n): n NULL elements more (an empty collection for a NULL one).
CREATE FUNCTION ora.coll_extend(c anyarray, n numeric) RETURNS anyarray LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    r c%TYPE := coalesce(c, '{}');
BEGIN
    FOR k IN 1 .. coalesce(n, 0) LOOP
        r := array_append(r, NULL);
    END LOOP;
    RETURN r;
END $$;
-- An element index of a collection (VARRAY or nested table) in PL/SQL:
-- ORA-06531 for a NULL collection, ORA-06532 below 1 or past a VARRAY's
-- bound, ORA-06533 past the count.
CREATE FUNCTION ora.coll_index(c anyarray, i numeric, bound integer) RETURNS integer LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
    IF c IS NULL THEN PERFORM ora.raise(6531, 'Reference to uninitialized collection'); END IF;
    IF i IS NULL THEN PERFORM ora.raise(6502, 'PL/SQL: numeric or value error: NULL index table key value'); END IF;
    IF i < 1 OR (bound IS NOT NULL AND i > bound) THEN PERFORM ora.raise(6532, 'Subscript outside of limit'); END IF;
    IF i >= coalesce(cardinality(c), 0) + 1 THEN PERFORM ora.raise(6533, 'Subscript beyond count'); END IF;
    RETURN CAST(trunc(i) AS integer);
END $$;
CREATE FUNCTION ora.coll_elem(c anyarray, i numeric, bound integer) RETURNS anyelement LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    k integer := ora.coll_index(c, i, bound);  -- (a subscript of a NULL array is not evaluated)
BEGIN
    RETURN c[k];
END $$;
CREATE FUNCTION ora.coll_count(c anyarray) RETURNS integer LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
    IF c IS NULL THEN PERFORM ora.raise(6531, 'Reference to uninitialized collection'); END IF;
    RETURN coalesce(cardinality(c), 0);
END $$;
