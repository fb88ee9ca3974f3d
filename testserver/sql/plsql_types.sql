-- PL/SQL types declared in package headers, as clients see them: listed in
-- ALL_PLSQL_TYPES and ALL_PLSQL_COLL_TYPES, described by DBMS_PICKLER and
-- carried as images with a type OID like schema-level types.
--
-- An index-by table of a built-in type (TABLE OF x INDEX BY PLS_INTEGER or
-- BINARY_INTEGER) is a domain of the package's schema, named as the type,
-- over an array of the element type; its keys are the array's subscripts
-- (contiguous, from the array's lower bound).
SET search_path = ora, oracle, pg_catalog, public;

CREATE TABLE ora.plsql_types (
    owner text NOT NULL,
    package_name text NOT NULL,
    type_name text NOT NULL,
    type_oid bytea NOT NULL UNIQUE DEFAULT uuid_send(gen_random_uuid()),
    typecode text NOT NULL CHECK (typecode IN ('COLLECTION')),
    coll_kind text NOT NULL CHECK (coll_kind IN ('INDEX')),
    pg_type text NOT NULL,
    pg_oid oid NOT NULL,
    elem_type_name text NOT NULL,
    elem_length integer,
    elem_precision integer,
    elem_scale integer,
    elem_char_used text,
    elem_charset_form integer,
    PRIMARY KEY (owner, package_name, type_name));

-- Schema-level and package types in one list, as the wire loads them
-- (a package type by "PACKAGE.TYPE"). A block's variable of an index-by
-- table is of the domain's array type, as the package's parameters are
-- (a value passed to an OUT parameter must be of its very type).
CREATE VIEW ora.wire_types AS
    SELECT owner, type_name, type_oid, version, typecode, coll_kind, upper_bound, final, pg_type, pg_oid,
           elem_type_owner, elem_type_name
    FROM ora.object_types
    UNION ALL
    SELECT t.owner, t.package_name || '.' || t.type_name, t.type_oid, 1, t.typecode, t.coll_kind, NULL, true,
           format_type(d.typbasetype, d.typtypmod), t.pg_oid, NULL, t.elem_type_name
    FROM ora.plsql_types t JOIN pg_type d ON d.oid = t.pg_oid;

-- Drops a package's types (before its header is made again, or with it;
-- a package is known by its name alone, as ora.packages keeps it).
CREATE FUNCTION ora.drop_plsql_types(p_package text) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    t record;
BEGIN
    FOR t IN DELETE FROM ora.plsql_types WHERE package_name = p_package RETURNING pg_type LOOP
        EXECUTE 'DROP DOMAIN IF EXISTS ' || t.pg_type || ' CASCADE';
    END LOOP;
END $$;

-- TYPE name IS TABLE OF elem INDEX BY PLS_INTEGER in a package's header.
CREATE FUNCTION ora.create_plsql_index_table(p_owner text, p_package text, p_name text, p_pg_type text, p_elem ora.type_part)
    RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    EXECUTE 'CREATE DOMAIN ' || p_pg_type || ' AS ' || p_elem.pg_type || '[]';
    INSERT INTO ora.plsql_types (owner, package_name, type_name, typecode, coll_kind, pg_type, pg_oid, elem_type_name,
                                 elem_length, elem_precision, elem_scale, elem_char_used, elem_charset_form)
        VALUES (p_owner, p_package, p_name, 'COLLECTION', 'INDEX', p_pg_type, CAST(p_pg_type AS regtype), p_elem.type_name,
                p_elem.length, p_elem.precision, p_elem.scale, p_elem.char_used, p_elem.charset_form);
END $$;

-- A package type's image: a collection whose kind is 1 (index-by table).
CREATE FUNCTION ora.plsql_type_image(t ora.plsql_types) RETURNS bytea LANGUAGE plpgsql STABLE AS $$
DECLARE
    body bytea;
    img bytea;
BEGIN
    body := ora.tds_b1(28) || ora.tds_b4(28) || ora.tds_b4(0) || ora.tds_b1(1)
            || ora.tds_element(NULL, t.elem_type_name, t.elem_length, t.elem_precision, t.elem_scale, t.elem_char_used,
                               t.elem_charset_form, false);
    img := ora.tds_b1(1) || ora.tds_b1(3) || ora.tds_b2(0) || ora.tds_b2(1) || ora.tds_b1(0)
           || ora.tds_b1(38) || ora.tds_b2(0) || ora.tds_b4(7 + pg_catalog.octet_length(body)) || body
           || ora.tds_b2(1) || decode('0000', 'hex') || ora.tds_b1(1) || ora.tds_b1(1);
    RETURN ora.tds_b4(4 + pg_catalog.octet_length(img)) || img;
END $$;

-- The package type a client's name gives: [OWNER.]PACKAGE.TYPE (two parts:
-- the session user's package).
CREATE FUNCTION ora.find_plsql_type(parts text[]) RETURNS ora.plsql_types LANGUAGE sql STABLE AS $$
    SELECT t.* FROM ora.plsql_types t
    WHERE (array_length(parts, 1) = 2 AND t.owner = ora.user() AND t.package_name = parts[1] AND t.type_name = parts[2])
       OR (array_length(parts, 1) = 3 AND t.owner = parts[1] AND t.package_name = parts[2] AND t.type_name = parts[3]) $$;

CREATE VIEW sys.all_plsql_types AS
    SELECT CAST(t.owner AS varchar(128)) AS owner, CAST(t.package_name AS varchar(128)) AS package_name,
           CAST(t.type_name AS varchar(128)) AS type_name, t.type_oid, CAST(t.typecode AS varchar(128)) AS typecode,
           CAST(0 AS numeric) AS attributes, CAST('NO' AS varchar(3)) AS contains_plsql
    FROM ora.plsql_types t;
CREATE VIEW sys.user_plsql_types AS SELECT package_name, type_name, type_oid, typecode, attributes, contains_plsql
    FROM sys.all_plsql_types WHERE owner = ora.user();
CREATE VIEW sys.all_plsql_coll_types AS
    SELECT CAST(t.owner AS varchar(128)) AS owner, CAST(t.package_name AS varchar(128)) AS package_name,
           CAST(t.type_name AS varchar(128)) AS type_name, CAST('PL/SQL INDEX TABLE' AS varchar(128)) AS coll_type,
           CAST(NULL AS numeric) AS upper_bound, CAST(NULL AS varchar(128)) AS elem_type_owner,
           CAST(NULL AS varchar(128)) AS elem_type_package, CAST(t.elem_type_name AS varchar(128)) AS elem_type_name,
           CAST(t.elem_length AS numeric) AS length, CAST(t.elem_precision AS numeric) AS precision,
           CAST(t.elem_scale AS numeric) AS scale, CAST(t.elem_char_used AS varchar(1)) AS char_used,
           CAST('PLS_INTEGER' AS varchar(128)) AS index_by
    FROM ora.plsql_types t;
CREATE VIEW sys.user_plsql_coll_types AS SELECT package_name, type_name, coll_type, upper_bound, elem_type_owner,
           elem_type_package, elem_type_name, length, precision, scale, char_used, index_by
    FROM sys.all_plsql_coll_types WHERE owner = ora.user();
